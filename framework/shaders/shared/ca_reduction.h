#ifndef LUMIVANE_SHADERS_SHARED_CA_REDUCTION_H
#define LUMIVANE_SHADERS_SHARED_CA_REDUCTION_H
/*
 * Chromatic aberration reduction: a soft mask of coloured fringes next to bright edges, found on
 * a reduced copy of the frame, and the chroma of the masked full-resolution pixels replaced by the
 * neighbourhood's averaged chroma in L*a*b*.
 */

#include "lumivane/kernels/common.h"
#include "shared/colour_utility.h"
#include "shared/film_common.h"

/* The colour a pixel is compared with: a red of its own saturation and value for red hues,
 * turning grey from a hue of 0.25 on. */
LMVN_FUNC float4 ca_reduction_color(float4 c, bool mask_only) {
  float4 in = mask_only ? make_float4(0.0f, 0.0f, 0.0f, 1.0f) : c;
  float3 rgb = make_float3(in.x, in.y, in.z);
  float3 hsv = IMPrgb2hsv(rgb);
  float lx = clamp(4.0f * hsv.x, 0.0f, 1.0f);
  float3 red = IMPhsv2rgb(make_float3(0.0f, hsv.y, hsv.z));
  float l = lum(rgb);
  float3 out = mix(red, make_float3(l, l, l), lx);
  return make_float4(out.x, out.y, out.z, c.w);
}

LMVN_FUNC float ca_reduction_impact(float4 c, float4 path, float amount) {
  float h = IMPrgb2hsv(make_float3(c.x, c.y, c.z)).x;
  float m = fmax(fmax(path.x, path.y), path.z);
  return m * clamp(2.0f * amount * clamp(1.0f - 0.7f * h * h * h, 0.0f, 1.0f), 0.0f, 1.0f);
}

/* Writes the fringe mask into a texture apart from the edge map it reads. */
__kernel void kernel_ca_reduction_overlay(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image2d_t ca_path, __read_only image2d_t ca_highlights,
                                          float ca_reduction, float ca_details) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 src = film_finite(sampled_color(source, t.size, t.gid));
  float4 path = sampled_color(ca_path, t.size, t.gid);
  float4 hi = sampled_color(ca_highlights, t.size, t.gid);
  float L = lum(make_float3(hi.x, hi.y, hi.z));
  float Lp = path.x + path.y + path.z;
  float s = smoothstep(0.5f, 1.0f, L);
  float ti = s * (1.0f - (s - smoothstep(0.0f, 0.2f, 1.0f - L)));
  float m = smoothstep(0.2f, 1.0f, Lp) * ti;
  path = make_float4(m, m, m, path.w);
  float4 col = ca_reduction_color(src, false);
  col = mix(src, col, ca_reduction_impact(src, path, ca_reduction));
  float3 d = (make_float3(src.x, src.y, src.z) - make_float3(col.x, col.y, col.z)) * ca_details * 8.0f;
  float3 out = smoothstep(0.0f, 1.0f, d);
  write_image(destination, film_finite(make_float4(out.x, out.y, out.z, src.w)), t.gid);
}

__kernel void kernel_ca_reduction(__read_only image2d_t source, __write_only image2d_t destination,
                                  __read_only image2d_t ca_path, __read_only image2d_t average_text) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 p = sampled_color(ca_path, t.size, t.gid);
  float4 s = film_finite(sampled_color(source, t.size, t.gid));
  float4 a = sampled_color(average_text, t.size, t.gid);
  float w = smoothstep(0.5f, 1.0f, 1.1f * p.x + 0.8f * p.y + 1.1f * p.z);
  float3 li = IMPrgb2lab(make_float3(s.x, s.y, s.z));
  float3 la = IMPrgb2lab(make_float3(a.x, a.y, a.z));
  li = make_float3(li.x, mix(li.y, la.y, w), mix(li.z, la.z, w));
  float3 out = IMPlab2rgb(li);
  write_image(destination, film_finite(make_float4(out.x, out.y, out.z, s.w)), t.gid);
}

#endif
