#ifndef LUMIVANE_SHADERS_SHARED_WHITE_BALANCE_H
#define LUMIVANE_SHADERS_SHARED_WHITE_BALANCE_H
/*
 * White balance by temperature and tint: a white point on the daylight locus, adapted in LMS.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"

LMVN_FUNC float3x3 wb_lin_2_lms_mat() {
  return make_float3x3(make_float3(0.390405f, 0.549941f, 0.00892632f), make_float3(0.0708416f, 0.963172f, 0.00135775f),
                       make_float3(0.0231082f, 0.128021f, 0.936245f));
}

LMVN_FUNC float3x3 wb_lms_2_lin_mat() {
  return make_float3x3(make_float3(2.85847f, -1.62879f, -0.0248910f), make_float3(-0.210182f, 1.15820f, 0.000324281f),
                       make_float3(-0.0418120f, -0.118169f, 1.06867f));
}

/* A gain whose cone response is zero (a white point off the locus that the sliders cannot reach
 * but a stored State can) leaves that cone as it is. */
LMVN_FUNC float wb_gain(float reference, float response) {
  float g = response != 0.0f ? reference / response : 1.0f;
  return fabs(g) <= FLT_MAX ? g : 1.0f;
}

LMVN_FUNC float3 source_white_balance(float3 rgb, float temperature, float tint) {
  float x = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
  float y = 2.87f * x - 3.0f * x * x - 0.27509507f + 0.05f * tint;
  if (y == 0.0f) return clamp(rgb, 0.0f, 1.0f);
  float X = x / y;
  float Z = (1.0f - x - y) / y;
  float L = 0.7328f * X + 0.4296f - 0.1624f * Z;
  float M = -0.7036f * X + 1.6975f + 0.0061f * Z;
  float S = 0.0030f * X + 0.0136f + 0.9834f * Z;
  float3 balance = make_float3(wb_gain(0.949237f, L), wb_gain(1.03542f, M), wb_gain(1.08728f, S));
  float3 lms = matrix3x3_mul(wb_lin_2_lms_mat(), rgb) * balance;
  return clamp(matrix3x3_mul(wb_lms_2_lin_mat(), lms), 0.0f, 1.0f);
}

/* With clamp_input the colour read is clamped into [0, 1] first, as a source boost at neutral
 * settings would have clamped it. */
__kernel void kernel_white_balance(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                   float temperature, float tint, LMVN_BOOL clamp_input) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(inTexture, t.size, t.gid));
  float3 rgb = make_float3(c.x, c.y, c.z);
  if (clamp_input) rgb = clamp(rgb, 0.0f, 1.0f);
  rgb = source_white_balance(rgb, temperature, tint);
  write_image(outTexture, film_finite(make_float4(rgb.x, rgb.y, rgb.z, c.w)), t.gid);
}

#endif
