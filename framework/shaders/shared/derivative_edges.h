/*
 * Compares the luminance sums of opposite sides of the neighbourhood, squares the differences into
 * edge energies and multiplies the two energies to find corners. The spacing is radius source
 * texels, converted to normalised coordinates, so it does not depend on the destination's size.
 */
#ifndef LUMIVANE_SHADERS_SHARED_DERIVATIVE_EDGES_H
#define LUMIVANE_SHADERS_SHARED_DERIVATIVE_EDGES_H
/*
 * Luminance edges across a 3 x 3 neighbourhood of adjustable spacing: red the horizontal edge
 * energy, green the vertical one, blue a hard corner flag and alpha the soft corner product.
 */

#include "lumivane/gpu/kernels/common.h"

LMVN_FUNC float lum_at(__read_only image2d_t source, float s, float t) {
  float4 c = read_image(source, make_float2(s, t));
  return lum(make_float3(c.x, c.y, c.z));
}

__kernel void kernel_derivative_edges(__read_only image2d_t source, __write_only image2d_t destination, float radius,
                                      float edgeStrength) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float2 st = get_texel_coords(t);
  int2 source_size = get_image_dim(source);
  float dx = radius / (float)source_size.x;
  float dy = radius / (float)source_size.y;
  float top = st.y - dy;
  float bottom = st.y + dy;
  float left = st.x - dx;
  float right = st.x + dx;
  float4 centre = sampled_color(source, t.size, t.gid);
  float luma = lum(make_float3(centre.x, centre.y, centre.z));
  /* Has no effect up to a luma of 1, where the exponential is at least 1; brighter centres are
     damped, a luma of 2 to about 0.05. */
  float mask = clamp(exp(1.0f - luma * luma), 0.0f, 1.0f);
  float vd = lum_at(source, left, bottom) + lum_at(source, st.x, bottom) + lum_at(source, right, bottom) -
             lum_at(source, left, top) - lum_at(source, st.x, top) - lum_at(source, right, top);
  float hd = lum_at(source, right, st.y) + lum_at(source, right, top) + lum_at(source, right, bottom) -
             lum_at(source, left, st.y) - lum_at(source, left, top) - lum_at(source, left, bottom);
  /* Squaring drops the sign, so dark-to-light and light-to-dark edges count alike. X responds to
     change along a row, as across an upright line. */
  float X = hd * hd * edgeStrength * mask;
  float Y = vd * vd * edgeStrength * mask;
  float Z = X * Y;
  float O = Z;
  /* O keeps the product from before this jump. With X = Y = 0.15 the product is 0.0225, so Z
     becomes 1 while O ends as 0.0675 after the final gain of 3. */
  if (Z > 0.02f) Z = 1.0f;
  float4 edges = clamp(make_float4(X, Y, Z, O), 0.0f, 1.0f);
  write_image(destination, clamp(edges * 3.0f, 0.0f, 1.0f), t.gid);
}

#endif
