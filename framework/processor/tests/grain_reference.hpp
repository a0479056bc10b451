#pragma once
// The film grain generator as it first shipped, on the CPU: gradient noise from a sine hash,
// sampled at each canvas texel's position turned by a hashed angle. The grain tests hold the
// device generator to this one's look, statistic by statistic; the random values themselves
// need not match.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumivane::test::grain_reference {

using Float4 = std::array<float, 4>;

inline float fract(float v) { return v - std::floor(v); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

inline std::uint32_t hash(std::uint32_t x) {
  x += x << 10u;
  x ^= x >> 6u;
  x += x << 3u;
  x ^= x >> 11u;
  x += x << 15u;
  return x;
}

inline std::uint32_t bits(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// A float in [0, 1) from the hashed bits of v.
inline float random(const Float4& v) {
  std::uint32_t m = hash(bits(v[0]) ^ hash(bits(v[1])) ^ hash(bits(v[2])) ^ hash(bits(v[3])));
  m = (m & 0x007FFFFFu) | 0x3F800000u;
  float f;
  std::memcpy(&f, &m, sizeof f);
  return f - 1.0f;
}

inline Float4 rnm(float x, float y, float timer) {
  const float n = std::sin((x + timer) * 12.9898f + (y + timer) * 78.233f) * 43758.5453f;
  return {fract(n) * 2.0f - 1.0f, fract(1.2154f * n) * 2.0f - 1.0f, fract(1.3453f * n) * 2.0f - 1.0f,
          fract(1.3647f * n) * 2.0f - 1.0f};
}

inline float corner(float perm, float z, const std::array<float, 3>& pf, float dx, float dy, float dz, float timer) {
  const Float4 r = rnm(perm, z, timer);
  return (r[0] * 4.0f - 1.0f) * (pf[0] - dx) + (r[1] * 4.0f - 1.0f) * (pf[1] - dy) +
         (r[2] * 4.0f - 1.0f) * (pf[2] - dz);
}

inline float pnoise3D(const std::array<float, 3>& p, float timer, float unit) {
  std::array<float, 3> pi{}, pf{};
  for (int i = 0; i < 3; ++i) {
    pi[i] = std::floor(p[i]) * unit + unit / 2.0f;
    pf[i] = p[i] - std::floor(p[i]);
  }
  const float perm00 = rnm(pi[0], pi[1], timer)[3];
  const float perm10 = rnm(pi[0] + unit, pi[1], timer)[3];
  const float perm01 = rnm(pi[0], pi[1] + unit, timer)[3];
  const float perm11 = rnm(pi[0] + unit, pi[1] + unit, timer)[3];
  const float z0 = pi[2];
  const float z1 = pi[2] + unit;
  const float fx = fade(pf[0]), fy = fade(pf[1]), fz = fade(pf[2]);
  const float n00 = mix(corner(perm00, z0, pf, 0, 0, 0, timer), corner(perm10, z0, pf, 1, 0, 0, timer), fx);
  const float n10 = mix(corner(perm01, z0, pf, 0, 1, 0, timer), corner(perm11, z0, pf, 1, 1, 0, timer), fx);
  const float n01 = mix(corner(perm00, z1, pf, 0, 0, 1, timer), corner(perm10, z1, pf, 1, 0, 1, timer), fx);
  const float n11 = mix(corner(perm01, z1, pf, 0, 1, 1, timer), corner(perm11, z1, pf, 1, 1, 1, timer), fx);
  return mix(mix(n00, n10, fy), mix(n01, n11, fy), fz);
}

inline std::array<float, 2> coord_rot(float tx, float ty, float angle, float width, float height) {
  const float a = width / height;
  const float u = 2.0f * tx - 1.0f;
  const float v = 2.0f * ty - 1.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  const float x = u * a * c - v * s;
  const float y = v * c + u * a * s;
  return {x / a * 0.5f + 0.5f, y * 0.5f + 0.5f};
}

// The angle of snoise's grad4: all three components are equal.
inline float snoise_angle(float t, const Float4& v) {
  const float r = random(v);
  Float4 m{};
  for (int i = 0; i < 4; ++i) m[i] = r + (t - r) * (t * v[i]);
  const float s = random(m);
  return std::floor(fract(0.5f * s) * 7.0f) * s - 1.0f;
}

struct Options {
  float cluster_size = 1.6f;
  float scale = 1.0f;
  float color = 0.5f;
  float rotation = 1.0f;
};

// The grain of a width x height canvas (rgb + 0.5 per texel) over a picture whose luminance at
// each canvas texel is `luma` (row after row).
inline std::vector<std::array<float, 3>> generate(const Options& o, float timer, int width, int height,
                                                  const std::vector<float>& luma) {
  std::vector<std::array<float, 3>> grain(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const float s = std::fmax(o.scale, 1e-3f);
  const float cs = std::fmax(o.cluster_size, 1e-3f);
  const float w = static_cast<float>(width) * s;
  const float h = static_cast<float>(height) * s;
  const float mx = w / cs / s, my = h / cs / s;
  const float unit = 1.0f / 256.0f / cs;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
      const float px = static_cast<float>(x) / w, py = static_cast<float>(y) / h;
      const float angle = snoise_angle(timer, {px, timer, py, timer}) * o.rotation;
      const auto p = coord_rot(px, py, angle, w, h);
      const float x0 = p[0] * mx, y0 = p[1] * my;
      const float g = mix(pnoise3D({x0, y0, 0.0f}, timer, unit), pnoise3D({x0, y0, 1.0f}, timer / 2.0f, unit), luma[i]);
      const float gg = mix(g, pnoise3D({x0, y0, 1.0f}, timer, unit), o.color);
      const float gb = mix(g, pnoise3D({x0, y0, 2.0f}, timer, unit), o.color);
      grain[i] = {g + 0.5f, gg + 0.5f, gb + 0.5f};
    }
  }
  return grain;
}

}  // namespace lumivane::test::grain_reference
