#pragma once
// A value per rendered frame that wanders at random within a range: random keyframes a fixed
// number of frames apart, linear interpolation between them, a new cycle of keyframes after a
// fixed number of intervals. Film breath, gate weave and film damage modulate their settings
// with such curves.

#include <cstdint>
#include <memory>
#include <random>
#include <shared_mutex>
#include <vector>

#include "lumivane/state/declared_ranges.hpp"

namespace lumivane {

/// Uniform floats over [a, b) from one 32-bit engine output x: ((x >> 8) · 2^-24) · (b − a) + a.
/// The mapping is fixed here rather than left to the standard library, whose float
/// distribution differs between implementations, so a seeded engine gives the same curve
/// everywhere.
class uniform_float_distribution {
 public:
  uniform_float_distribution(float a = 0.0f, float b = 1.0f) noexcept : a_(a), b_(b) {}
  float a() const noexcept { return a_; }
  float b() const noexcept { return b_; }
  float operator()(std::mt19937& engine) const noexcept {
    const float u = static_cast<float>(static_cast<std::uint32_t>(engine()) >> 8) * 0x1.0p-24f;
    return u * (b_ - a_) + a_;
  }

 private:
  float a_;
  float b_;
};

/// Draws `distribution` from the process-wide curve engine (one std::mt19937 seeded once from
/// std::random_device), serialised across threads.
float random_time_curve_draw(const uniform_float_distribution& distribution);
/// Restarts the process-wide curve engine from `seed`, so a run can be reproduced.
void random_time_curve_seed(std::uint32_t seed);

/// The longest period and the most intervals per cycle a curve takes, which presets are held to.
using states::kMaxCurveSpan;

class RandomTimeCurveProtocol {
 public:
  virtual float get_min() const = 0;
  virtual float get_max() const = 0;
  /// The same as update(min, max, 1, 24).
  virtual void update(float min, float max) { update(min, max, 1, 24); }
  /// The same as update(min, max, period, count, false).
  virtual void update(float min, float max, int period, int count) { update(min, max, period, count, false); }
  virtual void update(float min, float max, int period, int count, bool jitter) = 0;
  /// Advances the curve by one frame and returns that frame's value.
  virtual float next() = 0;
  virtual ~RandomTimeCurveProtocol() = default;
};

template <typename D>
class RandomTimeCurveImpl final : public RandomTimeCurveProtocol {
 public:
  RandomTimeCurveImpl(float min, float max, float start, int period, int count, bool jitter);

  float get_min() const override;
  float get_max() const override;
  using RandomTimeCurveProtocol::update;
  void update(float min, float max, int period, int count, bool jitter) override;
  float next() override;

 private:
  D distribution_;
  float start_;
  std::int32_t period_;
  std::int32_t count_;
  std::int32_t frame_ = 0;
  std::int32_t segment_ = 0;
  std::vector<float> keyframes_;
  bool jitter_;
  mutable std::shared_mutex lock_;
};

/// The curve users make: a handle on its implementation.
class RandomTimeCurve final : public RandomTimeCurveProtocol {
 public:
  /// A period or count below 1 is taken as 1, above kMaxCurveSpan as kMaxCurveSpan.
  RandomTimeCurve(float min, float max, float start, int period, int count, bool jitter);

  float get_min() const override;
  float get_max() const override;
  using RandomTimeCurveProtocol::update;
  /// A period or count below 1 is taken as 1, above kMaxCurveSpan as kMaxCurveSpan.
  void update(float min, float max, int period, int count, bool jitter) override;
  float next() override;

 private:
  std::shared_ptr<RandomTimeCurveImpl<uniform_float_distribution>> impl_;
};

}  // namespace lumivane
