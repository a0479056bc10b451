#ifndef LUMIVANE_SHADERS_SHARED_TEXTURE_COMMON_H
#define LUMIVANE_SHADERS_SHARED_TEXTURE_COMMON_H
/*
 * Device helpers of the texture stages: vignette, gate weave, halation, bloom and grain.
 */

#include "lumivane/kernels/common.h"

/* smoothstep whose edges may meet: the fade then becomes a hard step at that edge instead of a
 * division by zero. */
LMVN_FUNC float texture_smoothstep(float e0, float e1, float x) {
  if (e1 == e0) return x < e0 ? 0.0f : 1.0f;
  float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

LMVN_FUNC float texture_fract(float v) { return v - floor(v); }

LMVN_FUNC float3 texture_rgb(float4 c) { return make_float3(c.x, c.y, c.z); }

/* A power of a colour channel that never produces NaN: negative bases are taken as 0. */
LMVN_FUNC float texture_pow(float base, float exponent) { return pow(fmax(base, 0.0f), exponent); }

/* A mask texture larger than 1 x 1 in both directions is a real mask; 1 x 1 stands for none. */
LMVN_FUNC bool texture_has_mask(__read_only image2d_t mask) {
  int2 size = get_image_dim(mask);
  return size.x > 1 && size.y > 1;
}

#endif
