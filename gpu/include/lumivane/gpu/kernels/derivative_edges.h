#ifndef LUMIVANE_GPU_KERNELS_DERIVATIVE_EDGES_H
#define LUMIVANE_GPU_KERNELS_DERIVATIVE_EDGES_H
/*
 * Luminance edges across a 3 x 3 neighbourhood of adjustable spacing: red the horizontal edge
 * energy, green the vertical one, blue a hard corner flag and alpha the soft corner product.
 */

#include "lumivane/kernels/common.h"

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
  float mask = clamp(exp(1.0f - luma * luma), 0.0f, 1.0f);
  float vd = lum_at(source, left, bottom) + lum_at(source, st.x, bottom) + lum_at(source, right, bottom) -
             lum_at(source, left, top) - lum_at(source, st.x, top) - lum_at(source, right, top);
  float hd = lum_at(source, right, st.y) + lum_at(source, right, top) + lum_at(source, right, bottom) -
             lum_at(source, left, st.y) - lum_at(source, left, top) - lum_at(source, left, bottom);
  float X = hd * hd * edgeStrength * mask;
  float Y = vd * vd * edgeStrength * mask;
  float Z = X * Y;
  float O = Z;
  if (Z > 0.02f) Z = 1.0f;
  float4 edges = clamp(make_float4(X, Y, Z, O), 0.0f, 1.0f);
  write_image(destination, clamp(edges * 3.0f, 0.0f, 1.0f), t.gid);
}

/*
 * The same derivative from a luminance plane. Filtering is linear and so is the luminance, so the
 * luminance of a filtered sample is the filtered luminance: one image read per texel fills the
 * plane, and the nine normalised samples are taken from it with the filtering and the
 * mirrored-repeat addressing of the texture unit written out.
 */
__kernel void kernel_edges_luma(__read_only image2d_t source, __global float* plane) {
  Texel2d t = get_texel2d(image_size(source));
  if (!get_texel_boundary(t)) return;
  float4 c = read_image(source, t.gid);
  plane[t.gid.y * t.size.x + t.gid.x] = lum(make_float3(c.x, c.y, c.z));
}

/* A normalised coordinate folded by mirrored repeat into [0, 1]. */
LMVN_FUNC float mirrored(float c) {
  float near = c < 0.0f ? -c : (c > 1.0f ? 2.0f - c : c);
  return c >= -1.0f && c <= 2.0f ? near : fabs(c - 2.0f * rint(0.5f * c));
}

/* Linear filtering at normalised (s, t), as a texture unit does it with mirrored repeat. */
LMVN_FUNC float plane_linear(__global const float* plane, int2 size, float s, float t) {
  float u = mirrored(s) * (float)size.x - 0.5f;
  float v = mirrored(t) * (float)size.y - 0.5f;
  int iu = (int)(u + 1.0f) - 1;
  int iv = (int)(v + 1.0f) - 1;
  float a = u - (float)iu;
  float b = v - (float)iv;
  int i0 = max(iu, 0);
  int i1 = min(iu + 1, size.x - 1);
  __global const float* r0 = plane + max(iv, 0) * size.x;
  __global const float* r1 = plane + min(iv + 1, size.y - 1) * size.x;
  return mix(mix(r0[i0], r0[i1], a), mix(r1[i0], r1[i1], a), b);
}

/* The bilinear sample of the plane in texel units with the -0.1 lean, clamped to the edges. */
LMVN_FUNC float plane_bilinear(__global const float* plane, int2 size, float x, float y) {
  float xs = x - 0.1f;
  float ys = y - 0.1f;
  int iu = (int)(xs + 1.0f) - 1;
  int iv = (int)(ys + 1.0f) - 1;
  float px = xs - (float)iu;
  float py = ys - (float)iv;
  int i0 = clamp(iu, 0, size.x - 1);
  int i1 = clamp(iu + 1, 0, size.x - 1);
  __global const float* r0 = plane + clamp(iv, 0, size.y - 1) * size.x;
  __global const float* r1 = plane + clamp(iv + 1, 0, size.y - 1) * size.x;
  return mix(mix(r0[i0], r0[i1], px), mix(r1[i0], r1[i1], px), py);
}

__kernel void kernel_derivative_edges_luma(__global const float* plane, int2 source_size,
                                           __write_only image2d_t destination, float radius, float edgeStrength) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float2 st = get_texel_coords(t);
  float dx = radius / (float)source_size.x;
  float dy = radius / (float)source_size.y;
  float top = st.y - dy;
  float bottom = st.y + dy;
  float left = st.x - dx;
  float right = st.x + dx;
  float luma;
  if (source_size.x == t.size.x && source_size.y == t.size.y) {
    luma = plane[t.gid.y * source_size.x + t.gid.x];
  } else {
    luma = plane_bilinear(plane, source_size, st.x * (float)(source_size.x - 1), st.y * (float)(source_size.y - 1));
  }
  float mask = clamp(exp(1.0f - luma * luma), 0.0f, 1.0f);
  float vd = plane_linear(plane, source_size, left, bottom) + plane_linear(plane, source_size, st.x, bottom) +
             plane_linear(plane, source_size, right, bottom) - plane_linear(plane, source_size, left, top) -
             plane_linear(plane, source_size, st.x, top) - plane_linear(plane, source_size, right, top);
  float hd = plane_linear(plane, source_size, right, st.y) + plane_linear(plane, source_size, right, top) +
             plane_linear(plane, source_size, right, bottom) - plane_linear(plane, source_size, left, st.y) -
             plane_linear(plane, source_size, left, top) - plane_linear(plane, source_size, left, bottom);
  float X = hd * hd * edgeStrength * mask;
  float Y = vd * vd * edgeStrength * mask;
  float Z = X * Y;
  float O = Z;
  if (Z > 0.02f) Z = 1.0f;
  float4 edges = clamp(make_float4(X, Y, Z, O), 0.0f, 1.0f);
  write_image(destination, clamp(edges * 3.0f, 0.0f, 1.0f), t.gid);
}

#endif
