/*
 * Darkens the picture with a power curve, then fades that result in by how bright the pixel is.
 * The curve's output is blended over the input in two ways, by luminosity and normally, and
 * preserve_saturation moves from the first to the second. The output alpha is set to 1, whatever
 * the input held.
 */
#ifndef LUMIVANE_SHADERS_SHARED_FILM_COMPRESSION_H
#define LUMIVANE_SHADERS_SHARED_FILM_COMPRESSION_H
/*
 * Film compression: the soft shoulder of film in the highlights.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "shared/colour_utility.h"
#include "shared/film_common.h"

/* A negative channel has no real power; it is black before the curve, as the clamp after it
 * would make it anyway. */
LMVN_FUNC float film_compression_curve(float v, float exponent) {
  /* Amounts to v to the power 1 + exponent: with an exponent of 3.5, 0.8 falls to about 0.37 while
     1 stays at 1. */
  return clamp(v * pow(fmax(v, 0.0f), exponent), 0.0f, 1.0f);
}

__kernel void kernel_lumivane_film_compression(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                               float highlights_tone, float highlights_threshold, float white_point,
                                               float preserve_saturation) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(inTexture, t.size, t.gid));
  float3 rgb = make_float3(c.x, c.y, c.z);
  float luma = dot(clamp(1.0f - rgb, 0.0f, 1.0f), Y_YUV_factor);
  float luma2 = dot(rgb, Y_YUV_factor);
  float thr2 = highlights_threshold * highlights_threshold;
  /* The luma here is that of the inverted colour, 0 for white. Raising the threshold moves the
     bell's centre down and widens it: white gets an opacity of about 0.25 at threshold 0 and 0.995
     at 1. */
  float opacity = smoothstep(0.0f, 1.0f, film_split_bell(1.0f - 1.5f * luma * luma, 1.6f - thr2, 0.4f + thr2));
  /* Avoids 0 / 0 on black channels, which would give NaN. */
  float wp = white_point == 0.0f ? 0.000001f : white_point;
  float exponent = 3.5f * highlights_tone;
  float3 h = make_float3(film_compression_curve(rgb.x, exponent), film_compression_curve(rgb.y, exponent),
                         film_compression_curve(rgb.z, exponent));
  h = clamp(h / wp, 0.0f, 1.0f);
  float4 overlay = make_float4(h.x, h.y, h.z, 1.0f);
  /* Weighted by the pixel's own luma, so dark pixels take little of the curve. */
  float4 a = blend(c, overlay, LMVN_Luminosity, luma2);
  float4 b = blend(c, overlay, LMVN_Normal, luma2);
  float4 m = mix(a, b, preserve_saturation);
  float3 out = mix(rgb, make_float3(m.x, m.y, m.z), clamp(opacity, 0.0f, 1.0f));
  write_image(outTexture, film_finite(make_float4(out.x, out.y, out.z, 1.0f)), t.gid);
}

#endif
