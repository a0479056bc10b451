#ifndef LUMIVANE_SHADERS_SHARED_FILM_PROFILE_H
#define LUMIVANE_SHADERS_SHARED_FILM_PROFILE_H
/*
 * Film and print-film profiles: the normal-exposure cube blended with the under- or
 * over-exposure cube by the exposure index, with the optional range compression around the
 * lookup and the paper compensation.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/lut.h"
#include "shared/film_common.h"

LMVN_FUNC float3 film_paper_compensation(float3 x) {
  return 1.004f * x * x * x - 1.52f * x * x + 1.506f * x - 0.0004737f;
}

LMVN_FUNC float3 film_profile_decompression(float3 x) {
  return -0.4416f * x * x * x + 0.9426f * x * x + 0.4978f * x - 0.0003523f;
}

/* The cubes are read at their node centres, and a colour outside them reads their edge. */
LMVN_FUNC float3 film_profile_lookup(__read_only image3d_t lut, float3 rgb) {
  return lut3d_lookup(lut, clamp(rgb, 0.0f, 1.0f));
}

__kernel void kernel_lumivane_film_profile(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                           __read_only image3d_t under, __read_only image3d_t normal,
                                           __read_only image3d_t over, float opacity, float iso_index,
                                           float mixing_opacity, LMVN_BOOL compression_enabled,
                                           float compression_impact, LMVN_BOOL compensate_paper) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(inTexture, t.size, t.gid));
  float3 in = make_float3(c.x, c.y, c.z);
  float3 rgb = compression_enabled ? mix(in, 0.9f * in + 0.1f, compression_impact) : in;
  float3 n = film_profile_lookup(normal, rgb);
  float3 side = iso_index <= 0.0f ? film_profile_lookup(under, rgb) : film_profile_lookup(over, rgb);
  float3 result = mix(n, side, 1.0f - mixing_opacity);
  if (compensate_paper) result = film_paper_compensation(result);
  float3 color = mix(in, result, opacity);
  if (compensate_paper) color = clamp(color, 0.0f, 1.0f);
  if (compression_enabled) color = mix(color, film_profile_decompression(color), compression_impact);
  write_image(outTexture, film_finite(make_float4(color.x, color.y, color.z, c.w)), t.gid);
}

#endif
