#pragma once
// A small seeded generator whose sequence is fixed by this file alone, so the drawn images are
// the same on every machine and standard library.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lumivane/platform/fnv1a.hpp"

namespace lumivane::assetgen {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  explicit Rng(std::string_view name) : state_(fnv1a_64(name)) {}

  /// splitmix64: every output depends on the whole state, so nearby seeds give unrelated images.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  /// In [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double a, double b) { return a + (b - a) * unit(); }
  /// In [lo, hi].
  int integer(int lo, int hi) { return lo + static_cast<int>(unit() * (hi - lo + 1)); }
  bool chance(double p) { return unit() < p; }
  double normal() {
    const double u1 = 1.0 - unit();
    const double u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  /// A generator of its own for one part of an image, so parts can be added without shifting
  /// the draws of the others.
  Rng fork(std::uint64_t salt) { return Rng(next() ^ (salt * 0x9e3779b97f4a7c15ULL)); }

 private:
  std::uint64_t state_;
};

/// Smooth 1-D value noise in about [-1, 1] over a fixed lattice of random values.
class Noise1D {
 public:
  Noise1D(Rng& rng, double length, double wavelength) : wavelength_(wavelength) {
    const std::size_t n = static_cast<std::size_t>(length / wavelength) + 3;
    values_.resize(n);
    for (auto& v : values_) v = rng.uniform(-1.0, 1.0);
  }
  double operator()(double x) const {
    double u = x / wavelength_;
    if (u < 0) u = 0;
    std::size_t i = static_cast<std::size_t>(u);
    if (i + 1 >= values_.size()) i = values_.size() - 2;
    const double t = u - static_cast<double>(i);
    const double s = t * t * (3.0 - 2.0 * t);
    return values_[i] + (values_[i + 1] - values_[i]) * s;
  }

 private:
  double wavelength_;
  std::vector<double> values_;
};

}  // namespace lumivane::assetgen
