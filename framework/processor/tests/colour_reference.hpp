/*
 * Computes on the CPU the colours that the tests expect from the kernels, one pixel at a time and
 * without shared state. The Lab conversions go through the sRGB curves and the lab_f pair, and the
 * blend modes other than Normal through set_luma. Results of lab2rgb, white_balance and the Normal
 * blend are clamped to 0..1, while the mixing, HSV and YUV helpers let values outside that range
 * through. Two helpers at the end run a kernel on a row of pixels and check its output for NaN.
 */
#pragma once
// CPU versions of the colour helpers the film stages share (blend modes, L*a*b*, HSV, YUV,
// white balance), for comparing the kernels with their formulas.

#include <algorithm>
#include <array>
#include <cmath>

#include "film_test_support.hpp"
#include "lumivane/kernels/parameters.h"

namespace lumivane::test {

using Rgb = std::array<float, 3>;

inline Rgb rgb_of(const Pixel& p) { return {p[0], p[1], p[2]}; }
inline Pixel with_alpha(const Rgb& c, float a) { return {c[0], c[1], c[2], a}; }
inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline Rgb clamp01(const Rgb& c) { return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])}; }
// t is not clamped, so values outside 0..1 extrapolate.
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline Rgb mix(const Rgb& a, const Rgb& b, float t) {
  return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)};
}
// The edges must differ, or the division has a zero denominator.
inline float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
inline float luma601(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
inline float luma709(const Rgb& c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

// Shifts the channels equally to reach luma l, then pulls those outside 0..1 towards the grey L,
// which keeps the luma. For (1, 0, 0) and l = 0.5 the shift gives (1.201, 0.201, 0.201), and the
// pull gives about (1, 0.287, 0.287).
inline Rgb set_luma(Rgb c, float l) {
  const float shift = l - luma601(c);
  for (auto& v : c) v += shift;
  const float L = luma601(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float m = std::max({c[0], c[1], c[2]});
  if (n < 0.0f)
    for (auto& v : c) v = L + (v - L) * L / (L - n);
  if (m > 1.0f)
    for (auto& v : c) v = L + (v - L) * (1.0f - L) / (m - L);
  return c;
}

/// The GPU library's blend for the Normal, Luminosity and Color modes, with alpha.
inline Pixel blend(const Pixel& base, const Pixel& overlay, int mode, float opacity) {
  const float pa = opacity;
  const Rgb b = rgb_of(base), o = rgb_of(overlay);
  Pixel t;
  if (mode == LMVN_Normal) {
    const float a = pa + base[3] * (1.0f - pa);
    // Two fully transparent pixels give a = 0; dividing by 1 instead keeps the result at 0 and not
    // NaN.
    const float d = a > 0.0f ? a : a + 1.0f;
    for (int i = 0; i < 3; ++i) t[i] = clamp01((o[i] * pa + b[i] * base[3] * (1.0f - pa)) / d);
    t[3] = clamp01(a);
  } else {
    // Luminosity keeps the base's colour and takes the overlay's luma; any other mode here does
    // the reverse, as Color does.
    const Rgb l = mode == LMVN_Luminosity ? set_luma(b, luma601(o)) : set_luma(o, luma601(b));
    for (int i = 0; i < 3; ++i) t[i] = b[i] * (1.0f - pa) + l[i] * pa;
    t[3] = base[3];
  }
  // Opacity counts a second time, on top of its part in t: at 0.5 in Normal mode over an opaque
  // base, the overlay ends up with a weight of 0.25. Alpha is taken from t without this step.
  const float k = clamp01(opacity);
  Pixel r;
  for (int i = 0; i < 3; ++i) r[i] = base[i] + (t[i] - base[i]) * k;
  r[3] = t[3];
  return r;
}

inline Rgb blend(const Rgb& base, const Rgb& overlay, int mode, float opacity) {
  return rgb_of(blend(with_alpha(base, 1.0f), with_alpha(overlay, 1.0f), mode, opacity));
}

// Values at or below the threshold, negatives included, take the straight segment, so pow does not
// get a negative base.
inline float srgb_to_linear(float v) { return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f; }
inline float linear_to_srgb(float v) {
  return v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
}
inline float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }
// Cubes f before comparing, so both directions switch branch at the same t.
inline float lab_f_inverse(float f) { return f * f * f > 0.008856f ? f * f * f : (f - 16.0f / 116.0f) / 7.787f; }

inline Rgb rgb2lab(const Rgb& c) {
  const float r = srgb_to_linear(c[0]), g = srgb_to_linear(c[1]), b = srgb_to_linear(c[2]);
  // The matrix is scaled by 100 to match the white point: white has y = 21.26 + 71.52 + 7.22 =
  // 100, so L* is 100.
  const float x = 41.24f * r + 35.76f * g + 18.05f * b;
  const float y = 21.26f * r + 71.52f * g + 7.22f * b;
  const float z = 1.93f * r + 11.92f * g + 95.05f * b;
  const float fx = lab_f(x / 95.047f), fy = lab_f(y / 100.0f), fz = lab_f(z / 108.883f);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

inline Rgb lab2rgb(const Rgb& lab) {
  const float fy = (lab[0] + 16.0f) / 116.0f;
  const float fx = lab[1] / 500.0f + fy;
  const float fz = fy - lab[2] / 200.0f;
  // Dividing by 100 returns XYZ to the 0..1 scale that the inverse matrix expects.
  const float x = lab_f_inverse(fx) * 95.047f / 100.0f;
  const float y = lab_f_inverse(fy) * 100.0f / 100.0f;
  const float z = lab_f_inverse(fz) * 108.883f / 100.0f;
  return clamp01(Rgb{linear_to_srgb(3.2406f * x - 1.5372f * y - 0.4986f * z),
                     linear_to_srgb(-0.9689f * x + 1.8758f * y + 0.0415f * z),
                     linear_to_srgb(0.0557f * x - 0.2040f * y + 1.0570f * z)});
}

// Sorts the channels with 0 or 1 selectors instead of branches, so q[0] ends as the largest and d
// as the spread. Hue is in turns: pure green gives 1/3.
inline Rgb rgb2hsv(const Rgb& c) {
  const float s1 = c[1] < c[2] ? 0.0f : 1.0f;
  const std::array<float, 4> p{mixf(c[2], c[1], s1), mixf(c[1], c[2], s1), mixf(-1.0f, 0.0f, s1),
                               mixf(2.0f / 3.0f, -1.0f / 3.0f, s1)};
  const float s2 = c[0] < p[0] ? 0.0f : 1.0f;
  const std::array<float, 4> q{mixf(p[0], c[0], s2), p[1], mixf(p[3], p[2], s2), mixf(c[0], p[0], s2)};
  const float d = q[0] - std::min(q[3], q[1]);
  // Keeps both divisions defined for greys, where d is 0, and for black, where q[0] is 0 as well.
  const float e = 1.0e-10f;
  return {std::fabs(q[2] + (q[3] - q[1]) / (6.0f * d + e)), d / (q[0] + e), q[0]};
}

inline Rgb hsv2rgb(const Rgb& hsv) {
  const auto fract = [](float x) { return x - std::floor(x); };
  const float k[3] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  Rgb out;
  for (int i = 0; i < 3; ++i) {
    // fract wraps the hue, so 1.25 and 0.25 give the same colour.
    const float p = std::fabs(fract(hsv[0] + k[i]) * 6.0f - 3.0f);
    out[i] = hsv[2] * mixf(1.0f, clamp01(p - 1.0f), hsv[1]);
  }
  return out;
}

inline Rgb rgb2yuv(const Rgb& c) {
  return {0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2], -0.14713f * c[0] - 0.28886f * c[1] + 0.436f * c[2],
          0.615f * c[0] - 0.51499f * c[1] - 0.10001f * c[2]};
}
inline Rgb yuv2rgb(const Rgb& y) {
  return {y[0] + 1.13983f * y[2], y[0] - 0.39465f * y[1] - 0.58060f * y[2], y[0] + 2.03211f * y[1]};
}

// 1 at mu and about 0.61 at a distance of point. The bells are not normalised, so their weights
// need not add up to 1.
inline float split_bell(float luma, float mu, float point) {
  const float x = (luma - mu) / point;
  return std::exp(-0.5f * x * x);
}

inline Rgb white_balance(const Rgb& rgb, float temperature, float tint) {
  // The two directions have different strengths: temperature 1 moves x down by 0.05 to 0.26271,
  // and -1 moves it up by 0.1 to 0.41271.
  const float x = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
  const float y = 2.87f * x - 3.0f * x * x - 0.27509507f + 0.05f * tint;
  const float X = x / y, Z = (1.0f - x - y) / y;
  const float L = 0.7328f * X + 0.4296f - 0.1624f * Z;
  const float M = -0.7036f * X + 1.6975f + 0.0061f * Z;
  const float S = 0.0030f * X + 0.0136f + 0.9834f * Z;
  // Gains relative to the neutral white. With temperature and tint at 0, L, M and S match the
  // numerators and the gains are 1, though the output is still clamped.
  const float balance[3] = {0.949237f / L, 1.03542f / M, 1.08728f / S};
  const float to_lms[3][3] = {
      {0.390405f, 0.549941f, 0.00892632f}, {0.0708416f, 0.963172f, 0.00135775f}, {0.0231082f, 0.128021f, 0.936245f}};
  const float to_lin[3][3] = {
      {2.85847f, -1.62879f, -0.0248910f}, {-0.210182f, 1.15820f, 0.000324281f}, {-0.0418120f, -0.118169f, 1.06867f}};
  float lms[3];
  for (int i = 0; i < 3; ++i)
    lms[i] = (to_lms[i][0] * rgb[0] + to_lms[i][1] * rgb[1] + to_lms[i][2] * rgb[2]) * balance[i];
  Rgb out;
  for (int i = 0; i < 3; ++i) out[i] = clamp01(to_lin[i][0] * lms[0] + to_lin[i][1] * lms[1] + to_lin[i][2] * lms[2]);
  return out;
}

/// Every channel of every pixel is a number.
inline void expect_no_nan(const std::vector<Pixel>& pixels) {
  // Looks for NaN alone; an infinite channel passes.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(pixels[i][c])) << "pixel " << i << " channel " << c;
}

/// Runs a stage over one row of pixels.
template <typename K>
std::vector<Pixel> run_row(K& kernel, const void* queue, const std::vector<Pixel>& input) {
  // One row as wide as the input, so output pixel i belongs to input pixel i.
  auto source = make_picture(queue, input, input.size());
  auto destination = make_empty(queue, input.size(), 1);
  kernel.process(source, destination);
  return read_picture(destination);
}

}  // namespace lumivane::test
