#ifndef LUMIVANE_SHADERS_SHARED_COLOUR_UTILITY_H
#define LUMIVANE_SHADERS_SHARED_COLOUR_UTILITY_H
/*
 * Colour helpers of the film stages: YUV, HSV and CIE L*a*b* conversions and the Gaussian bell
 * that weighs tonal ranges.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/saturation_average.h"

LMVN_FUNC float3 IMPrgb2yuv_n(float3 c) {
  return make_float3(0.299f * c.x + 0.587f * c.y + 0.114f * c.z, -0.14713f * c.x - 0.28886f * c.y + 0.436f * c.z,
                     0.615f * c.x - 0.51499f * c.y - 0.10001f * c.z);
}

LMVN_FUNC float3 IMPyuv_n2rgb(float3 yuv) {
  return make_float3(yuv.x + 1.13983f * yuv.z, yuv.x - 0.39465f * yuv.y - 0.58060f * yuv.z, yuv.x + 2.03211f * yuv.y);
}

LMVN_FUNC float film_fract(float x) { return x - floor(x); }

/* Hue in [0, 1]. The saturation of a pixel whose largest channel is exactly -1e-10 would divide
 * by zero; it is 0 there. */
LMVN_FUNC float3 IMPrgb2hsv(float3 c) {
  float s1 = step(c.z, c.y);
  float4 p = mix(make_float4(c.z, c.y, -1.0f, 2.0f / 3.0f), make_float4(c.y, c.z, 0.0f, -1.0f / 3.0f), s1);
  float s2 = step(p.x, c.x);
  float4 q = mix(make_float4(p.x, p.y, p.w, c.x), make_float4(c.x, p.y, p.z, p.x), s2);
  float d = q.x - fmin(q.w, q.y);
  float e = 1.0e-10f;
  float value = q.x + e;
  float saturation = value != 0.0f ? d / value : 0.0f;
  return make_float3(fabs(q.z + (q.w - q.y) / (6.0f * d + e)), saturation, q.x);
}

LMVN_FUNC float3 IMPhsv2rgb(float3 hsv) {
  float3 f = make_float3(film_fract(hsv.x + 1.0f), film_fract(hsv.x + 2.0f / 3.0f), film_fract(hsv.x + 1.0f / 3.0f));
  float3 p = fabs(f * 6.0f - 3.0f);
  float3 k = clamp(p - 1.0f, 0.0f, 1.0f);
  return hsv.z * mix(make_float3(1.0f, 1.0f, 1.0f), k, hsv.y);
}

LMVN_FUNC float3 IMPrgb2lab(float3 rgb) { return rgb_to_lab(rgb); }
LMVN_FUNC float3 IMPlab2rgb(float3 lab) { return lab_to_rgb(lab); }

/* exp(-0.5 ((luma - mu) / point)^2): a bell of centre mu and width point. */
LMVN_FUNC float film_split_bell(float luma, float mu, float point) {
  float x = (luma - mu) / point;
  return exp(-0.5f * x * x);
}

#endif
