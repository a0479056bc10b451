/*
 * Works texel by texel, and keeps the unfiltered input colour to the end, because the lightness,
 * the overscan mask and both blends refer back to it. The filters are added first, then the toning
 * weights are taken from the filtered result, so a strong filter also shifts which tonal range a
 * pixel belongs to. Lightness is restored after each of the two steps, since both can change it.
 */
#ifndef LUMIVANE_SHADERS_SHARED_COLOR_HEAD_H
#define LUMIVANE_SHADERS_SHARED_COLOR_HEAD_H
/*
 * Colour head: the yellow, magenta and cyan filters of a printer, with the picture's lightness
 * optionally kept, then a split toning of shadows, midtones and highlights. Where a published
 * overscan mask is 0 the picture keeps its input colour.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "shared/colour_utility.h"
#include "shared/film_common.h"
#include "shared/white_balance.h"

/* Takes the lightness of `reference` into `rgb` by preserve_exposure, through L*a*b*. */
LMVN_FUNC float3 color_head_keep_lightness(float3 rgb, float3 reference, float preserve_exposure,
                                           float compensation) {
  float3 p = IMPrgb2lab(rgb);
  p = make_float3(mix(p.x, IMPrgb2lab(reference).x, preserve_exposure), p.y, p.z);
  /* Compensation fades the whole correction: at 0 the colour returns unchanged whatever
     preserve_exposure is, and with both at 1 the lightness is entirely the reference's. */
  return mix(rgb, IMPlab2rgb(p), compensation);
}

__kernel void kernel_color_head(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                __read_only image2d_t overscan_mask, float yellow, float magenta, float cyan,
                                float compensation, float preserve_exposure, float shadows_tone, float midtones_tone,
                                float highlights_tone, float opacity, int blending) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(inTexture, t.size, t.gid));
  float3 rgb = make_float3(c.x, c.y, c.z);

  /* Each filter adds the complement of its ink colour. Cyan gives (226, 52, 21) / 255, so cyan = 1
     alone raises red by about 0.295 after the division by 3. */
  float3 C = (1.0f - make_float3(29.0f, 203.0f, 234.0f) / 255.0f) * cyan;
  float3 M = (1.0f - make_float3(227.0f, 24.0f, 227.0f) / 255.0f) * magenta;
  float3 Y = (1.0f - make_float3(249.0f, 227.0f, 28.0f) / 255.0f) * yellow;
  float3 r = rgb + (C + M + Y) / 3.0f;
  r = color_head_keep_lightness(r, rgb, preserve_exposure, compensation);
  /* Full strength here, because opacity is applied once, in the closing blend. */
  r = blend(rgb, r, blending, 1.0f);

  float luma = dot(r, Y_YUV_factor);
  /* The three bells overlap and do not sum to 1: a luma of 0.5 weighs about 0.19 in shadows, 1 in
     midtones and 0.04 in highlights. */
  float ws = film_split_bell(luma, -0.05f, 0.3f);
  float wm = film_split_bell(luma, 0.5f, 0.2f);
  float wh = film_split_bell(luma, 1.0f, 0.2f);
  float3 tone = clamp(mix(r, source_white_balance(r, midtones_tone, 0.0f), wm), 0.0f, 1.0f);
  /* Every toned colour starts from r, not from the running result, so the order matters: where
     bells overlap, shadows cover midtones and highlights cover both. */
  tone = clamp(mix(tone, source_white_balance(r, shadows_tone, 0.0f), ws), 0.0f, 1.0f);
  tone = clamp(mix(tone, source_white_balance(r, highlights_tone, 0.0f), wh), 0.0f, 1.0f);
  tone = color_head_keep_lightness(tone, rgb, preserve_exposure, compensation);

  int2 mask_size = get_image_dim(overscan_mask);
  /* A texture only one texel wide or high counts as no mask. */
  if (mask_size.x > 1 && mask_size.y > 1) {
    float4 m = sampled_color(overscan_mask, t.size, t.gid);
    tone = mix(rgb, tone, make_float3(m.x, m.y, m.z));
  }
  float3 out = blend(rgb, tone, blending, opacity);
  write_image(outTexture, film_finite(make_float4(out.x, out.y, out.z, c.w)), t.gid);
}

#endif
