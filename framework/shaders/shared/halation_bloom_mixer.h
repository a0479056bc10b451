/*
 * Chooses one of several sums from the two enable flags and the two mask flags, starting from the
 * plain picture when both glows are off. The halation input is treated as a picture that already
 * contains the source, the bloom input as light alone, so the source is subtracted from the first
 * and added to the second where needed. Alpha stays the source's.
 */
#ifndef LUMIVANE_SHADERS_SHARED_HALATION_BLOOM_MIXER_H
#define LUMIVANE_SHADERS_SHARED_HALATION_BLOOM_MIXER_H
/*
 * The halation and bloom mixer: combines the two glows computed from one picture.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"

/* Halation and bloom side by side: both computed from the same picture, then combined. */
__kernel void kernel_halation_bloom_mixer(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image2d_t bloom_source, __read_only image2d_t halation_source,
                                          LMVN_BOOL bloom_enabled, LMVN_BOOL halation_enabled,
                                          LMVN_BOOL bloom_mask_mode, LMVN_BOOL halation_mask_mode) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 in = film_finite(sampled_color(source, t.size, t.gid));
  float4 result = in;
  if (halation_enabled != 0) {
    float4 h = film_finite(sampled_color(halation_source, t.size, t.gid));
    result = h;
    if (bloom_enabled != 0) {
      float4 b = film_finite(sampled_color(bloom_source, t.size, t.gid));
      /* With source 0.2, halation 0.5 and bloom 0.1, both masks give max(0.3, 0.1) = 0.3 and
         neither gives 0.6. If one mask is on, that glow is shown alone. */
      if (bloom_mask_mode != 0) {
        result = halation_mask_mode != 0 ? fmax(h - in, b) : b;
      } else {
        result = halation_mask_mode != 0 ? h - in : h + b;
      }
    } else if (halation_mask_mode != 0) {
      result = h - in;
    }
  } else if (bloom_enabled != 0) {
    float4 b = film_finite(sampled_color(bloom_source, t.size, t.gid));
    result = bloom_mask_mode != 0 ? b : b + in;
  }
  write_image(destination, film_finite(make_float4(result.x, result.y, result.z, in.w)), t.gid);
}

#endif
