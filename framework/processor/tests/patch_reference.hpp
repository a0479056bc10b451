#pragma once
// A CPU version of the patch overlay kernels' formula, for the damage tests: one patch drawn
// over one picture pixel, with a flag for pixels whose result hangs on a float rounding.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/framework/patch_params.h"

namespace lumivane::test {

/// A picture held on the host: pixels row after row.
struct HostImage {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;
  const Pixel& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct PatchSample {
  Pixel colour;
  /// The texel choice lies within a rounding of a texel edge: device and host may differ.
  bool ambiguous = false;
};

inline bool near_edge(float v) { return std::fabs(v - std::round(v)) < 2e-3f; }

/// `nudge` moves the landing point by a fraction of a texel, to model the other side of a rounding.
inline PatchSample reference_transform(const HostImage& patch, float px, float py, const patch_params_t& p,
                                       std::array<float, 2> nudge = {0.0f, 0.0f}) {
  const float w = static_cast<float>(patch.width);
  const float h = static_cast<float>(patch.height);
  if (p.flip_horizontal) px = w - 1.0f - px;
  if (p.flip_vertical) py = h - 1.0f - py;
  const int ax = std::clamp(static_cast<int>(px), 0, patch.width - 1);
  const int ay = std::clamp(static_cast<int>(py), 0, patch.height - 1);
  const float a0 = patch.at(ax, ay)[3];
  const float sx = p.scale[0], sy = p.scale[1];
  const float kx = sx <= 0.0f ? 100000.0f : 1.0f / sx;
  const float ky = sy <= 0.0f ? 100000.0f : 1.0f / sy;
  const float aspect = (sx > 0.0f && sy > 0.0f) ? (w * sx) / (h * sy) : 1.0f;
  float u = px / w - 0.5f;
  float v = (py / h - 0.5f) / aspect;
  const float ca = std::cos(p.angle), sa = std::sin(p.angle);
  const float ru = kx * (ca * u + sa * v);
  const float rv = ky * (-sa * u + ca * v) * aspect;
  const float wx = ru + 0.5f;
  const float wy = 1.0f - (rv + 0.5f);
  const float d = p.warp[2] * wx + p.warp[5] * wy + p.warp[8];
  const Pixel outside{0.0f, 0.0f, 0.0f, 1.0f};
  if (d == 0.0f) return {outside, false};
  const float xw = (p.warp[0] * wx + p.warp[3] * wy + p.warp[6]) / d;
  const float yw = 1.0f - (p.warp[1] * wx + p.warp[4] * wy + p.warp[7]) / d;
  const float fx = xw * w + nudge[0], fy = yw * h + nudge[1];
  const bool ambiguous = near_edge(fx) || near_edge(fy);
  const float tx = std::trunc(fx), ty = std::trunc(fy);
  if (!(tx >= 0.0f && tx < w && ty >= 0.0f && ty < h)) return {outside, ambiguous};
  Pixel t = patch.at(static_cast<int>(tx), static_cast<int>(ty));
  t[3] = a0;
  return {t, ambiguous};
}

inline float mix_exact(float a, float b, float t) { return a * (1.0f - t) + b * t; }

/// The picture colour c at (x, y) of a W x H output with one patch drawn; `mask` may be empty.
inline PatchSample reference_patch(const Pixel& c, int x, int y, int W, int H, const HostImage& patch,
                                   const HostImage* mask, const patch_params_t& p,
                                   std::array<float, 2> nudge = {0.0f, 0.0f}) {
  const float s = p.viewport_scale;
  const int rx = static_cast<int>(std::ceil(static_cast<float>(patch.width) * s * 2.0f));
  const int ry = static_cast<int>(std::ceil(static_cast<float>(patch.height) * s * 2.0f));
  const int qx = static_cast<int>(p.position[0] * W - static_cast<float>(patch.width / 2));
  const int qy = static_cast<int>(p.position[1] * H - static_cast<float>(patch.height / 2));
  const int mx = static_cast<int>(p.position[0] * W - std::ceil(static_cast<float>(patch.width) * 0.5f * s));
  const int my = static_cast<int>(p.position[1] * H - std::ceil(static_cast<float>(patch.height) * 0.5f * s));
  if (x < mx - rx || x > mx + rx || y < my - ry || y > my + ry) return {c, false};
  auto [t, ambiguous] = reference_transform(patch, static_cast<float>(x - qx), static_cast<float>(y - qy), p, nudge);
  if (mask && mask->width > 1 && mask->height > 1) {
    const Pixel& m = mask->at(x, y);
    for (int i = 0; i < 4; ++i) t[i] *= m[i];
  }
  const float o = t[0] * 0.299f + t[1] * 0.587f + t[2] * 0.114f;
  const float a = p.opacity * (p.inverse ? 0.99f * o * o : 1.0f);
  const float po = std::max(o, 0.0f);
  Pixel tinted = t;
  tinted[1] = t[1] * std::sqrt(std::max(a * std::pow(po, 1.8f), 0.0f));
  tinted[0] = t[0] * std::sqrt(std::max(a * std::pow(po, 4.0f), 0.0f));
  Pixel r;
  for (int i = 0; i < 4; ++i) {
    const float pc = mix_exact(t[i], tinted[i], p.chromaticity);
    const float drawn = std::clamp(p.inverse ? c[i] - pc : c[i] + pc, 0.0f, 1.0f);
    r[i] = mix_exact(c[i], drawn, o * p.opacity);
  }
  return {r, ambiguous};
}

/// A record with the identity warp and no flags.
inline patch_params_t plain_record(float x, float y, float scale, float viewport_scale) {
  patch_params_t p{};
  p.position[0] = x;
  p.position[1] = y;
  p.scale[0] = p.scale[1] = scale;
  p.viewport_scale = viewport_scale;
  p.warp[0] = p.warp[4] = p.warp[8] = 1.0f;
  p.opacity = 1.0f;
  return p;
}

}  // namespace lumivane::test
