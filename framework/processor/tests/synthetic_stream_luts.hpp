#pragma once
// Stand-in stream LUT tables for the tests: per-channel curve pairs whose forward and inverse
// tables are exact inverses of each other at every node, so a round trip measures the transform,
// not the tables.

#include <array>
#include <cmath>
#include <vector>

#include "lumivane/processor/stream_input_plugin.hpp"

namespace lumivane::test {

/// f(x) = log2(1 + a x) / log2(1 + a): a log-like encoding of [0, 1] onto [0, 1].
inline float log_like(float x, float a) { return std::log2(1.0f + a * x) / std::log2(1.0f + a); }
inline float log_like_inverse(float y, float a) { return (std::pow(1.0f + a, y) - 1.0f) / a; }

/// A size³ RGBA table whose node (r, g, b) holds curve(i / (size - 1)) per channel, alpha 1.
template <typename Curve>
std::vector<float> per_channel_table(std::size_t size, Curve curve) {
  std::vector<float> table;
  table.reserve(size * size * size * 4);
  const float last = static_cast<float>(size - 1);
  for (std::size_t b = 0; b < size; ++b) {
    for (std::size_t g = 0; g < size; ++g) {
      for (std::size_t r = 0; r < size; ++r) {
        table.push_back(curve(r / last));
        table.push_back(curve(g / last));
        table.push_back(curve(b / last));
        table.push_back(1.0f);
      }
    }
  }
  return table;
}

/// Four pairs with their own strengths, 65 nodes like the built-in tables. Forward goes from
/// the working encoding into the space (for Cineon the other way round, as the real pair does).
class SyntheticStreamLuts {
 public:
  static constexpr std::size_t kSize = 65;
  static constexpr std::array<float, 4> kStrength{3.0f, 5.0f, 2.0f, 4.0f};

  SyntheticStreamLuts() {
    for (std::size_t pair = 0; pair < 4; ++pair) {
      const float a = kStrength[pair];
      tables_[2 * pair] = per_channel_table(kSize, [a](float x) { return log_like(x, a); });
      tables_[2 * pair + 1] = per_channel_table(kSize, [a](float y) { return log_like_inverse(y, a); });
    }
    auto record = [this](std::size_t i) {
      return LMVN_StreamSpace_LutParameters({1u, static_cast<unsigned>(kSize), 4u}, tables_[i].data());
    };
    set_ = processor::StreamLutSet{record(0), record(1), record(2), record(3),
                                   record(4), record(5), record(6), record(7)};
  }

  SyntheticStreamLuts(const SyntheticStreamLuts&) = delete;
  SyntheticStreamLuts& operator=(const SyntheticStreamLuts&) = delete;
  ~SyntheticStreamLuts() {
    if (installed_) processor::set_stream_luts(previous_);
  }

  const processor::StreamLutSet& set() const noexcept { return set_; }
  /// Puts these tables in place of the built-in ones until this object goes.
  void install() {
    if (!installed_) previous_ = processor::stream_lut_set();
    installed_ = true;
    processor::set_stream_luts(set_);
  }

 private:
  processor::StreamLutSet previous_;
  bool installed_ = false;
  std::array<std::vector<float>, 8> tables_;
  processor::StreamLutSet set_;
};

}  // namespace lumivane::test
