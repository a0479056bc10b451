/*
 * Produces one value per call by moving between random keyframes, and starts over at the start
 * value once period × count frames have passed. The curves share one process-wide generator, while
 * each keeps its own keyframes, position and lock. update() may empty the keyframes, which makes
 * the following next() rebuild them from frame 0. next() takes the generator's lock while holding
 * the curve's, so code that holds the generator's lock must not call into a curve.
 */
#include "lumivane/framework/random_time_curve.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lumivane {
namespace {

struct CurveEngine {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
};

CurveEngine& curve_engine() {
  static CurveEngine engine;
  return engine;
}

// Seeded when the module loads, not on the first draw.
[[maybe_unused]] const bool engine_ready = (curve_engine(), true);

const uniform_float_distribution& unit_distribution() {
  static const uniform_float_distribution unit(0.0f, 1.0f);
  return unit;
}

// Keyframe arithmetic divides by the period and indexes period × count slots: both must be 1
// at least, or a zero period would divide by zero inside a render, and at most
// kMaxCurveSpan, or the slots would run past the int range and fill gigabytes.
std::int32_t within_span(int value) { return std::clamp(value, 1, kMaxCurveSpan); }

// A NaN differs even from itself, so a NaN bound counts as a changed range on each update.
bool differs(float a, float b) { return !(a == b); }

}  // namespace

float random_time_curve_draw(const uniform_float_distribution& distribution) {
  CurveEngine& e = curve_engine();
  std::lock_guard lock(e.mutex);
  return distribution(e.engine);
}

void random_time_curve_seed(std::uint32_t seed) {
  CurveEngine& e = curve_engine();
  std::lock_guard lock(e.mutex);
  e.engine.seed(seed);
}

template <typename D>
RandomTimeCurveImpl<D>::RandomTimeCurveImpl(float min, float max, float start, int period, int count, bool jitter)
    : distribution_(min, max), start_(start), period_(within_span(period)), count_(within_span(count)),
      jitter_(jitter) {}

template <typename D>
float RandomTimeCurveImpl<D>::get_min() const {
  std::unique_lock lock(lock_);
  return distribution_.a();
}

template <typename D>
float RandomTimeCurveImpl<D>::get_max() const {
  std::unique_lock lock(lock_);
  return distribution_.b();
}

template <typename D>
void RandomTimeCurveImpl<D>::update(float min, float max, int period, int count, bool jitter) {
  std::unique_lock lock(lock_);
  // Jitter counts as a range change because without it only the slots at multiples of the period
  // are filled; the slots between them hold 0.
  const bool range_changed = differs(min, distribution_.a()) || differs(max, distribution_.b()) || jitter != jitter_;
  if (range_changed) distribution_ = D(min, max);
  jitter_ = jitter;
  const std::int32_t old_period = period_;
  const std::int32_t old_count = count_;
  period_ = within_span(period);
  const std::int32_t new_count = within_span(count);
  if (new_count != old_count) {
    count_ = new_count;
    keyframes_.clear();
  } else if (period_ != old_period || range_changed) {
    keyframes_.clear();
  }
}

template <typename D>
float RandomTimeCurveImpl<D>::next() {
  std::unique_lock lock(lock_);
  const std::int32_t p = period_;
  const std::int32_t n = p * count_;
  // With period 4 and count 2, n is 8 and there are 12 slots. Without jitter, slot 0 gets the
  // start value and slots 4 and 8 get draws. Frames 0 to 3 run from slot 0 to slot 4, frames 4 to
  // 7 from slot 4 to slot 8, and frame 8 rebuilds.
  if (frame_ >= n || frame_ == 0 || keyframes_.empty()) {
    const std::int32_t length = n + p;
    keyframes_.assign(static_cast<std::size_t>(length), 0.0f);
    for (std::int32_t k = 0; k < length; k += jitter_ ? 1 : p) {
      keyframes_[static_cast<std::size_t>(k)] =
          (k == 0 || k == length - 1) ? start_ : random_time_curve_draw(distribution_);
    }
    frame_ = 0;
    segment_ = 0;
  }
  float e = 1.0f, f = 1.0f;
  if (jitter_) {
    e = random_time_curve_draw(unit_distribution());
    f = random_time_curve_draw(unit_distribution());
  }
  const auto step = static_cast<std::int32_t>(static_cast<float>(p) * e);
  // The segment advances at most count - 1 times, by at most p each time, so segment_ + step
  // reaches n at the most, which the extra p slots cover.
  if (frame_ != 0 && frame_ % p == 0) segment_ += step;
  const float a = keyframes_[static_cast<std::size_t>(segment_)];
  const float b = keyframes_[static_cast<std::size_t>(segment_ + step)];
  const float offset = static_cast<float>(frame_ - segment_);
  // Jitter can truncate step to 0. Both ends are then the same keyframe, and dividing by p avoids
  // a division by zero.
  const float t = step != 0 ? f * offset / static_cast<float>(step) : f * offset / static_cast<float>(p);
  ++frame_;
  return a + (b - a) * t;
}

// The template's members are defined in this source file, so other translation units link against
// this instantiation.
template class RandomTimeCurveImpl<uniform_float_distribution>;

RandomTimeCurve::RandomTimeCurve(float min, float max, float start, int period, int count, bool jitter)
    : impl_(std::make_shared<RandomTimeCurveImpl<uniform_float_distribution>>(min, max, start, period, count,
                                                                              jitter)) {}

float RandomTimeCurve::get_min() const { return impl_->get_min(); }
float RandomTimeCurve::get_max() const { return impl_->get_max(); }
void RandomTimeCurve::update(float min, float max, int period, int count, bool jitter) {
  impl_->update(min, max, period, count, jitter);
}
float RandomTimeCurve::next() { return impl_->next(); }

}  // namespace lumivane
