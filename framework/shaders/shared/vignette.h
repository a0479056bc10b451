#ifndef LUMIVANE_SHADERS_SHARED_VIGNETTE_H
#define LUMIVANE_SHADERS_SHARED_VIGNETTE_H
/*
 * Vignette: an exposure change outside an ellipse, faded in between two radii.
 */

#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/kernels/common.h"
#include "shared/film_common.h"
#include "shared/texture_common.h"

__kernel void kernel_vignette(__read_only image2d_t source, __write_only image2d_t destination, float2 center_point,
                              float start_point, float end_point, float exposure, float ratio, float opacity,
                              int gate_height, int gate_offset_y, int gate_border_y, int gate_left, int gate_right) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  float w = (float)t.size.x;
  float h = (float)t.size.y;
  float scale = h / w;
  float2 coords = make_float2((float)t.gid.x / w, (float)t.gid.y / h);
  /* Distances are measured in units of the frame width; the ratio stretches one axis. */
  float2 rr = ratio < 0.0f ? make_float2(1.0f, scale * (1.0f - ratio)) : make_float2(1.0f + ratio, scale);
  float start = start_point * scale;
  float end = end_point * scale;
  coords = coords * rr;
  float2 center = center_point * rr;
  /* The overscan stage frames the picture in a taller gate: the centre follows the picture. */
  float shift = ((float)gate_height / h + (float)gate_border_y / h) * rr.y;
  if (t.gid.y < gate_offset_y) {
    center.y -= shift;
  } else if (t.gid.y >= gate_height + gate_offset_y) {
    center.y += shift;
  }
  float p = texture_smoothstep(start, end, distance(coords, center));
  float3 rgb = texture_rgb(c);
  rgb = mix(rgb, rgb * exp2(exposure), p);
  float4 result = blend(c, make_float4(rgb.x, rgb.y, rgb.z, c.w), LMVN_Normal, opacity);
  write_image(destination, film_finite(result), t.gid);
}

#endif
