#ifndef LUMIVANE_SHADERS_SHARED_FILM_COMMON_H
#define LUMIVANE_SHADERS_SHARED_FILM_COMMON_H
/*
 * Small device helpers shared by the film pipeline's stages.
 */

#include "lumivane/kernels/common.h"

/* A 4 x 4 float matrix argument in storage order (column after column), 64 bytes. */
typedef struct {
  float m[16];
} film_matrix4;

/* a + (b - a) t, where t = 0 gives a and t = 1 gives b bit for bit, whatever they hold (values
 * outside [0, 1], infinities and signed zeros included): a stage at full strength must not disturb
 * what it passes through, nor one at none what it leaves. */
LMVN_FUNC float4 film_mix_exact(float4 a, float4 b, float t) {
  return t == 1.0f ? b : (t == 0.0f ? a : a * (1.0f - t) + b * t);
}
LMVN_FUNC float3 film_mix_exact(float3 a, float3 b, float t) {
  return t == 1.0f ? b : (t == 0.0f ? a : a * (1.0f - t) + b * t);
}

/* m holds the rows of a 2 x 2 matrix: (m.x, m.y | m.z, m.w). The gate weave and the overscan
 * placement rotate with it. */
LMVN_FUNC float2 mat2x2_mul_vec2(float4 m, float2 v) {
  return make_float2(m.x * v.x + m.y * v.y, m.z * v.x + m.w * v.y);
}

/* NaN never leaves a stage: a channel that is not a number becomes 0. */
LMVN_FUNC float film_finite(float x) { return isnan(x) ? 0.0f : x; }
LMVN_FUNC float4 film_finite(float4 c) {
  return make_float4(film_finite(c.x), film_finite(c.y), film_finite(c.z), film_finite(c.w));
}
#if defined(LMVN_OPENCL)
LMVN_FUNC float8 film_finite(float8 x) { return isnan(x) ? (float8)(0.0f) : x; }
#endif

#endif
