#ifndef LUMIVANE_SHADERS_SHARED_STREAM_TRANSFORM_H
#define LUMIVANE_SHADERS_SHARED_STREAM_TRANSFORM_H
/*
 * Conversions between a stream colour space and the chain's working encoding: the analytic
 * gamma and log curves of the space, then its 3-D LUT; and the Rec.709 to sRGB re-encoding that
 * the film profiles expect.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/lut.h"
#include "shared/film_common.h"
#include "shared/texel_run.h"

/* A power that keeps the sign of a negative channel instead of returning NaN. */
LMVN_FUNC float stream_signed_pow(float x, float e) { return x < 0.0f ? -pow(-x, e) : pow(x, e); }

/* A quotient that stays finite when a malformed record carries a zero divisor. */
LMVN_FUNC float stream_safe_div(float a, float b) { return b != 0.0f ? a / b : a; }

LMVN_FUNC float stream_gamma_forward(float x, LMVN_GammaParameters g) {
  if (x < g.lin_side_break) return x * g.lin_side_coeff;
  return g.lin_side_slope * stream_signed_pow(x, g.base) - g.lin_side_offset;
}

LMVN_FUNC float stream_gamma_inverse(float x, LMVN_GammaParameters g) {
  if (x < g.gamma_side_break) return stream_safe_div(x, g.lin_side_coeff);
  return stream_signed_pow(stream_safe_div(x + g.lin_side_offset, g.lin_side_slope), stream_safe_div(1.0f, g.base));
}

LMVN_FUNC float stream_log_forward(float x, LMVN_LogParameters l) {
  if (x < l.log_side_break) return stream_safe_div(x - l.linear_offset, l.linear_slope);
  float e = stream_safe_div((x - l.log_side_offset) * l.log2_base, l.log_side_slope);
  return stream_safe_div(exp2(e) - l.lin_side_offset, l.lin_side_slope);
}

LMVN_FUNC float stream_log_inverse(float x, LMVN_LogParameters l) {
  if (x < l.lin_side_break) return l.linear_slope * x + l.linear_offset;
  float v = log2(fmax(FLT_MIN, x * l.lin_side_slope + l.lin_side_offset));
  return stream_safe_div(v * l.log_side_slope, l.log2_base) + l.log_side_offset;
}

LMVN_FUNC float stream_function(float x, LMVN_GammaParameters g, LMVN_LogParameters l, int direction) {
  if (direction == LMVN_Forward) {
    if (l.enabled) x = stream_log_forward(x, l);
    if (g.enabled) x = stream_gamma_forward(x, g);
  } else {
    if (g.enabled) x = stream_gamma_inverse(x, g);
    if (l.enabled) x = stream_log_inverse(x, l);
  }
  return x;
}

/* Both directions read the LUT at its texel centres, node i holding the conversion of i/(N-1).
 * (A shift of the forward coordinate by (c + 0.01) / 1.019 only approximated those centres; on
 * top of an exact centre read it would move white to 0.991.) */
__kernel void kernel_stream_transform_ext(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image3d_t transform_lut, LMVN_GammaParameters gamma_params,
                                          LMVN_LogParameters log_params, film_matrix4 cs_forward_matrix,
                                          film_matrix4 cs_inverse_matrix, int direction, LMVN_BOOL transform_lut_enabled,
                                          LMVN_BOOL transform_function_enabled, float impact) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 in = sampled_color(source, t.size, t.gid);
  float4 c = in;
  if (transform_function_enabled) {
    c = make_float4(stream_function(c.x, gamma_params, log_params, direction),
                    stream_function(c.y, gamma_params, log_params, direction),
                    stream_function(c.z, gamma_params, log_params, direction),
                    stream_function(c.w, gamma_params, log_params, direction));
  }
  if (transform_lut_enabled) {
    float3 rgb = lut3d_lookup(transform_lut, clamp(make_float3(c.x, c.y, c.z), 0.0f, 1.0f));
    c = make_float4(rgb.x, rgb.y, rgb.z, c.w);
  }
  float4 out = film_mix_exact(clamp(in, 0.0f, 1.0f), c, impact);
  write_image(destination, film_finite(make_float4(out.x, out.y, out.z, in.w)), t.gid);
}

/* Re-encodings between BT.709 and sRGB code values, each the decode of one curve followed by the
 * encode of the other. Where both curves are powers the two powers are one: the code value's
 * log2 is taken once and raised once, which halves the transcendental calls that dominate the
 * stage on CPU devices. Each value takes one log2 and one exp2 whatever its segment: the log2 of
 * the decode's linear part below its break, and the raise the encode's segment needs. */
#define FILM_REENCODINGS(T)                                                                     \
  LMVN_FUNC T film_rec709_to_srgb(T x) {                                                        \
    T y = x / 4.5f;                                                                             \
    T log_light = log2(x < 0.081f ? y : (x + 0.099f) / 1.099f);                                 \
    T low_power = log_light * (1.0f / 2.4f);                                                    \
    T l = log_light * (1.0f / 0.45f);                                                           \
    T high_power = l * (1.0f / 2.4f);                                                           \
    T raised = lanewise_exp2(x < 0.081f ? low_power : l <= -8.31925f ? l : high_power);         \
    T low = y <= 0.0031308f ? 12.92f * y : 1.055f * raised - 0.055f;                            \
    T high = l <= -8.31925f ? 12.92f * raised : 1.055f * raised - 0.055f;                       \
    return x < 0.081f ? low : high;                                                             \
  }                                                                                             \
  LMVN_FUNC T film_srgb_to_rec709(T x) {                                                        \
    T y = x / 12.92f;                                                                           \
    T log_light = log2(x <= 0.04045f ? y : (x + 0.055f) / 1.055f);                              \
    T low_power = log_light * 0.45f;                                                            \
    T l = log_light * RGB2SRGB_Gamma;                                                           \
    T high_power = l * 0.45f;                                                                   \
    T raised = lanewise_exp2(x <= 0.04045f ? low_power : l < -5.79586f ? l : high_power);       \
    T low = y < 0.018f ? 4.5f * y : 1.099f * raised - 0.099f;                                   \
    T high = l < -5.79586f ? 4.5f * raised : 1.099f * raised - 0.099f;                          \
    return x <= 0.04045f ? low : high;                                                          \
  }
LMVN_LANE_FORMS(FILM_REENCODINGS)

/* direction 0: Rec.709-coded to sRGB-coded (what the film chain uses); otherwise the way back. */
#define FILM_NORMALIZE(Texel, make_texel)                                                              \
  LMVN_FUNC Texel film_normalize(Texel c, LMVN_BOOL direction) {                                       \
    if (!direction) {                                                                                  \
      return make_texel(film_rec709_to_srgb(c.x), film_rec709_to_srgb(c.y), film_rec709_to_srgb(c.z), c.w); \
    }                                                                                                  \
    return make_texel(film_srgb_to_rec709(c.x), film_srgb_to_rec709(c.y), film_srgb_to_rec709(c.z), c.w);   \
  }
LMVN_TEXEL_FORMS(FILM_NORMALIZE)

__kernel void kernel_lumivane_clut_normalize(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                             LMVN_BOOL direction) {
  LMVN_TEXEL_PASS(inTexture, outTexture, c, film_finite(film_normalize(c, direction)));
}

#endif
