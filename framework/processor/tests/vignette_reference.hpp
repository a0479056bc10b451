/*
 * Works out the expected vignette result for one pixel. vignette_reference gets the fade at a
 * texel from vignette_weight, which puts the distance from the centre through smoothstep, then
 * scales the exposure change by it and blends by opacity. The frame size passed in must be the one
 * the arguments were derived for.
 */
#pragma once
// CPU form of the vignette's device formula, over plain RGBA vectors.

#include <algorithm>
#include <cmath>

#include "film_test_support.hpp"
#include "lumivane/processor/vignette.hpp"

namespace lumivane::test {

inline float smoothstep(float e0, float e1, float x) {
  if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// The weight of the exposure change at texel (x, y) of a w x h frame.
inline float vignette_weight(const VignetteArguments& a, int x, int y, int w, int h) {
  const float scale = static_cast<float>(h) / static_cast<float>(w);
  const float rx = a.ratio < 0.0f ? 1.0f : 1.0f + a.ratio;
  const float ry = a.ratio < 0.0f ? scale * (1.0f - a.ratio) : scale;
  const float cx = static_cast<float>(x) / w * rx - a.center[0] * rx;
  const float cy = static_cast<float>(y) / h * ry - a.center[1] * ry;
  return smoothstep(a.start * scale, a.end * scale, std::sqrt(cx * cx + cy * cy));
}

inline Pixel vignette_reference(const Pixel& c, const VignetteArguments& a, int x, int y, int w, int h) {
  const float p = vignette_weight(a, x, y, w, h);
  const float gain = std::exp2(a.exposure);
  const float pa = a.opacity;
  const float alpha = pa + c[3] * (1.0f - pa);
  // Zero alpha makes the divisor 1 and so avoids dividing by zero.
  const float d = alpha > 0.0f ? alpha : alpha + 1.0f;
  Pixel r;
  for (int i = 0; i < 3; ++i) {
    const float v = c[i] + (c[i] * gain - c[i]) * p;
    const float t = std::clamp((v * pa + c[i] * c[3] * (1.0f - pa)) / d, 0.0f, 1.0f);
    // Opacity counts a second time here: at 0.5 over an opaque pixel, t holds half the change and
    // the result a quarter.
    r[i] = c[i] + (t - c[i]) * std::clamp(pa, 0.0f, 1.0f);
  }
  r[3] = std::clamp(alpha, 0.0f, 1.0f);
  return r;
}

}  // namespace lumivane::test
