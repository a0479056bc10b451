#pragma once
// CPU forms of the texel reads and blends the overscan kernels use, over plain RGBA vectors.

#include <algorithm>
#include <cmath>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/processor/overscan_overlay.hpp"

namespace lumivane::test {

/// A picture with its size, read the ways the device reads textures.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;

  /// Nearest texel, coordinates clamped to the edge.
  Pixel at(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return pixels[static_cast<std::size_t>(y * width + x)];
  }

  /// Normalised coordinates, linear filtering, mirrored-repeat addressing.
  Pixel sample(float u, float v) const {
    const auto mirror = [](float s) { return std::fabs(s - 2.0f * std::rint(0.5f * s)); };
    const float fx = mirror(u) * static_cast<float>(width) - 0.5f;
    const float fy = mirror(v) * static_cast<float>(height) - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float a = fx - x0, b = fy - y0;
    const int i0 = std::max(static_cast<int>(x0), 0), i1 = std::min(static_cast<int>(x0) + 1, width - 1);
    const int j0 = std::max(static_cast<int>(y0), 0), j1 = std::min(static_cast<int>(y0) + 1, height - 1);
    Pixel r{};
    for (int c = 0; c < 4; ++c) {
      r[c] = (1 - a) * (1 - b) * at(i0, j0)[c] + a * (1 - b) * at(i1, j0)[c] + (1 - a) * b * at(i0, j1)[c] +
             a * b * at(i1, j1)[c];
    }
    return r;
  }
};

inline Image image_of(const std::shared_ptr<TextureHolder>& texture) {
  return Image{static_cast<int>(texture->get_width()), static_cast<int>(texture->get_height()),
               read_picture(texture)};
}

/// Deterministic colours with an alpha that varies over the picture; `seed` tells pictures apart.
inline std::vector<Pixel> overscan_pattern(int width, int height, int seed) {
  std::vector<Pixel> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float s = static_cast<float>(seed);
      pixels.push_back({std::fmod(0.13f * x + 0.07f * s, 1.0f), std::fmod(0.11f * y + 0.05f * s + 0.2f, 1.0f),
                        std::fmod(0.03f * (x + y) + 0.3f, 1.0f), std::fmod(0.17f * (x + 2 * y) + 0.1f * s, 1.0f)});
    }
  }
  return pixels;
}

/// Straight-alpha source-over, clamped, a transparent result divided by 1.
inline Pixel blend_normal(const Pixel& base, const Pixel& overlay) {
  const float oa = overlay[3], ba = base[3];
  const float a = oa + ba * (1.0f - oa);
  const float d = a > 0.0f ? a : 1.0f;
  Pixel r;
  for (int c = 0; c < 3; ++c) r[c] = std::clamp((overlay[c] * oa + base[c] * ba * (1.0f - oa)) / d, 0.0f, 1.0f);
  r[3] = std::clamp(a, 0.0f, 1.0f);
  return r;
}

/// The GPU library's normal blend of `overlay` over `base` at `opacity`.
inline Pixel blend_at_opacity(const Pixel& base, const Pixel& overlay, float opacity) {
  const float pa = opacity, ba = base[3];
  const float a = pa + ba * (1.0f - pa);
  const float d = a > 0.0f ? a : a + 1.0f;
  const float k = std::clamp(opacity, 0.0f, 1.0f);
  Pixel r;
  for (int c = 0; c < 3; ++c) {
    const float t = std::clamp((overlay[c] * pa + base[c] * ba * (1.0f - pa)) / d, 0.0f, 1.0f);
    r[c] = base[c] + (t - base[c]) * k;
  }
  r[3] = std::clamp(a, 0.0f, 1.0f);
  return r;
}

inline Pixel mix(const Pixel& a, const Pixel& b, float t) {
  Pixel r;
  for (int c = 0; c < 4; ++c) r[c] = a[c] + (b[c] - a[c]) * t;
  return r;
}

/// The transform kernel's resample of `source` at texel (x, y): uncovered texels are opaque black.
inline Pixel transform_reference(const Image& source, const TransformKernel::Options& o, int x, int y) {
  const int w = source.width, h = source.height;
  const float ix = o.scale_x > 0.0f ? 1.0f / o.scale_x : 100000.0f;
  const float iy = o.scale_y > 0.0f ? 1.0f / o.scale_y : 100000.0f;
  const float aspect = (w * o.scale_x) / (h * o.scale_y);
  float u = static_cast<float>(x) / (w - 1) + o.x - 0.5f;
  float v = static_cast<float>(y) / (h - 1) + o.y - 0.5f;
  v /= aspect;
  const float ru = ix * (std::cos(o.angle) * u + std::sin(o.angle) * v);
  const float rv = iy * (-std::sin(o.angle) * u + std::cos(o.angle) * v);
  const float px = ru + 0.5f, py = rv * aspect + 0.5f;
  const int tx = static_cast<int>(px * w), ty = static_cast<int>(py * h);
  if (tx < 0 || tx >= w || ty < 0 || ty >= h) return {0, 0, 0, 1};
  return source.sample(px, py);
}

/// The overlay kernel's composite at texel (x, y) of a w x h destination: the overlay centred,
/// wrapped vertically where it is shorter than the picture.
inline Pixel overlay_reference(const Image& source, const Image& overlay, const OverscanOverlayKernel::Options& o,
                                 int x, int y, int w, int h) {
  const int ox = static_cast<int>((w - overlay.width) / 2.0f), oy = static_cast<int>((h - overlay.height) / 2.0f);
  const float ow = static_cast<float>(overlay.width), oh = static_cast<float>(overlay.height);
  int cx = x - ox, cy = y - oy;
  Pixel base{0, 0, 0, 1};
  const float px = static_cast<float>(x) / w;
  if (cx >= 0 && cx < overlay.width && cy >= 0 && cy < overlay.height) {
    base = source.sample(px, static_cast<float>(y) / h);
  } else if (cy < 0) {
    const float g = static_cast<float>(cy + oy) + oh * std::ceil(-static_cast<float>(cy) / oh);
    base = source.sample(px, g / h);
    cy += overlay.height;
  } else if (cy >= overlay.height) {
    const float g = static_cast<float>(cy + oy) - oh * std::floor(static_cast<float>(cy) / oh);
    base = source.sample(px, g / h);
    cy -= overlay.height;
  }
  const float u = (o.is_h_flipped ? ow - cx : static_cast<float>(cx)) / ow;
  const float v = (o.is_v_flipped ? oh - cy : static_cast<float>(cy)) / oh;
  const Pixel ovc = overlay.sample(u, v);
  return blend_at_opacity(base, mix(base, ovc, ovc[3]), o.opacity);
}

}  // namespace lumivane::test
