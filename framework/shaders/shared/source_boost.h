#ifndef LUMIVANE_SHADERS_SHARED_SOURCE_BOOST_H
#define LUMIVANE_SHADERS_SHARED_SOURCE_BOOST_H
/*
 * Source boost: camera exposure compensation and the developer (an S-curve contrast around a
 * movable midtone, colour contrast and a chroma boost in YUV); and the camera profile lookup.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/gpu/kernels/lut.h"
#include "shared/colour_utility.h"
#include "shared/film_common.h"

/* 2 / (1 + e^(-x sg)) - 1 scaled so that 1 maps to 1 and -1 to -1. */
LMVN_FUNC float normalized_sigmoid(float x, float sg) {
  float k = 2.0f / (1.0f + exp(-sg)) - 1.0f;
  return (2.0f / (1.0f + exp(-x * sg)) - 1.0f) / k;
}

/* The inverse of normalized_sigmoid. Beyond the sigmoid's asymptotes the logarithm has no real
 * value; the argument is held just inside them, so far-out inputs reach a large finite value. */
LMVN_FUNC float normalized_inverse_sigmoid(float x, float sg) {
  float k = 2.0f / (1.0f + exp(-sg)) - 1.0f;
  float y = clamp((x * k) / 2.0f + 0.5f, 1.0e-6f, 1.0f - 1.0e-6f);
  return -log(1.0f / y - 1.0f) / sg;
}

LMVN_FUNC float boost_luma(float x, float base_line, float sg) {
  float base = 0.5f + base_line;
  x -= base;
  if (fabs(sg) >= 0.0001f) x = normalized_sigmoid(x, sg);
  return x + base;
}

LMVN_FUNC float un_boost_luma(float x, float base_line, float sg) {
  float base = 0.5f + base_line;
  x -= base;
  if (fabs(sg) >= 0.0001f) x = normalized_inverse_sigmoid(x, sg);
  return x + base;
}

LMVN_FUNC float boost_color(float x, float sg) {
  return fabs(sg) >= 0.0001f ? normalized_sigmoid(2.0f * x, sg) / 2.0f : x;
}

LMVN_FUNC float un_boost_color(float x, float sg) {
  return fabs(sg) >= 0.0001f ? normalized_inverse_sigmoid(x, sg) : x;
}

LMVN_FUNC float3 source_boost_developer(float3 rgb, float gain, float base_line_in, float gain_color,
                                        float color_boost) {
  float sg = 5.0f * gain;
  float base_line = -base_line_in;
  float3 rgb0 = rgb;
  if (sg >= 0.0f) {
    rgb = make_float3(boost_luma(rgb.x, base_line, sg), boost_luma(rgb.y, base_line, sg),
                      boost_luma(rgb.z, base_line, sg));
  } else {
    rgb = make_float3(un_boost_luma(rgb.x, base_line, -sg), un_boost_luma(rgb.y, base_line, -sg),
                      un_boost_luma(rgb.z, base_line, -sg));
  }
  rgb = clamp(rgb, 0.0f, 1.0f);
  rgb0 = blend(rgb0, rgb, LMVN_Luminosity, 1.0f);
  rgb = mix(rgb0, rgb, gain_color);
  float3 yuv = IMPrgb2yuv_n(rgb);
  float cb = 5.0f * color_boost + 0.00001f;
  if (cb >= 0.0f) {
    yuv = make_float3(yuv.x, boost_color(yuv.y, cb), boost_color(yuv.z, cb));
  } else {
    yuv = make_float3(yuv.x, un_boost_color(yuv.y, -cb), un_boost_color(yuv.z, -cb));
  }
  return IMPyuv_n2rgb(yuv);
}

__kernel void kernel_lumivane_source_boost(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                           float exposure, float gain, float base_line_in, float gain_color,
                                           float color_boost, LMVN_BOOL developer_enabled) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(inTexture, t.size, t.gid));
  float3 rgb = make_float3(c.x, c.y, c.z);
  if (developer_enabled) rgb = source_boost_developer(rgb, gain, base_line_in, gain_color, color_boost);
  rgb = clamp(rgb * exp2(exposure), 0.0f, 1.0f);
  write_image(outTexture, film_finite(make_float4(rgb.x, rgb.y, rgb.z, c.w)), t.gid);
}

/* The profile's cube is read at its node centres; a colour outside the cube reads its edge,
 * not the mirror image the sampler's addressing would give. */
__kernel void kernel_lumivane_camera_profile(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                             __read_only image3d_t camera_lut) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(inTexture, t.size, t.gid));
  float3 rgb = lut3d_lookup(camera_lut, clamp(make_float3(c.x, c.y, c.z), 0.0f, 1.0f));
  write_image(outTexture, film_finite(make_float4(rgb.x, rgb.y, rgb.z, c.w)), t.gid);
}

#endif
