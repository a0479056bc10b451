#include "lumivane/framework/random_time_curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace lumivane {
namespace {

constexpr std::uint32_t kSeed = 20261217;

/// The draws a seeded curve engine makes, computed independently: one 32-bit output per value,
/// its top 24 bits as a fraction of the range.
class ReferenceDraws {
 public:
  ReferenceDraws() : engine_(kSeed) {}
  float next(float a, float b) {
    const std::uint32_t x = static_cast<std::uint32_t>(engine_());
    return static_cast<float>(x >> 8) / 16777216.0f * (b - a) + a;
  }

 private:
  std::mt19937 engine_;
};

std::vector<float> run(RandomTimeCurve& curve, int frames) {
  std::vector<float> values;
  for (int i = 0; i < frames; ++i) values.push_back(curve.next());
  return values;
}

class RandomTimeCurveTest : public ::testing::Test {
 protected:
  void SetUp() override { random_time_curve_seed(kSeed); }
};

TEST_F(RandomTimeCurveTest, PeriodOneVisitsEveryKeyframeAndRestartsAtStart) {
  ReferenceDraws ref;
  RandomTimeCurve curve(0.0f, 1.0f, 0.5f, 1, 3, false);
  const float r1 = ref.next(0, 1), r2 = ref.next(0, 1);
  // The closing keyframe of a period-one cycle is `start`, not a draw.
  const float r1b = ref.next(0, 1), r2b = ref.next(0, 1);
  EXPECT_EQ(run(curve, 6), (std::vector<float>{0.5f, r1, r2, 0.5f, r1b, r2b}));
}

TEST_F(RandomTimeCurveTest, PeriodTwoInterpolatesHalfwayBetweenKeyframes) {
  ReferenceDraws ref;
  const float s = -0.25f;
  RandomTimeCurve curve(-1.0f, 3.0f, s, 2, 2, false);
  const float k2 = ref.next(-1, 3), k4 = ref.next(-1, 3);
  const auto values = run(curve, 5);
  EXPECT_FLOAT_EQ(values[0], s);
  EXPECT_FLOAT_EQ(values[1], s + (k2 - s) * 0.5f);
  EXPECT_FLOAT_EQ(values[2], k2);
  EXPECT_FLOAT_EQ(values[3], k2 + (k4 - k2) * 0.5f);
  EXPECT_FLOAT_EQ(values[4], s);
  EXPECT_EQ(curve.get_min(), -1.0f);
  EXPECT_EQ(curve.get_max(), 3.0f);
}

TEST_F(RandomTimeCurveTest, JitterDrawsAStepAndFactorPerFrame) {
  ReferenceDraws ref;
  const int p = 3;
  RandomTimeCurve curve(0.0f, 1.0f, 0.5f, p, 2, true);
  // Every slot of the 3 · 2 + 3 keyframes is drawn, except the first and last (start).
  std::vector<float> keys(9, 0.5f);
  for (int k = 1; k < 8; ++k) keys[k] = ref.next(0, 1);
  int segment = 0;
  for (int frame = 0; frame < 6; ++frame) {
    const float e = ref.next(0, 1), f = ref.next(0, 1);
    const int step = static_cast<int>(static_cast<float>(p) * e);
    if (frame != 0 && frame % p == 0) segment += step;
    const float a = keys[segment], b = keys[segment + step];
    const float t = f * static_cast<float>(frame - segment) / static_cast<float>(step != 0 ? step : p);
    EXPECT_FLOAT_EQ(curve.next(), a + (b - a) * t) << "frame " << frame;
  }
  // A new cycle always opens at start, whatever the draws.
  EXPECT_EQ(curve.next(), 0.5f);
}

TEST_F(RandomTimeCurveTest, PeriodAndCountBelowOneActAsOne) {
  struct Case {
    int period, count;
  };
  for (const Case c : {Case{0, 3}, Case{-4, 3}, Case{1, 0}, Case{0, -2}}) {
    random_time_curve_seed(kSeed);
    RandomTimeCurve odd(0.0f, 1.0f, 0.5f, c.period, c.count, false);
    const auto got = run(odd, 7);
    random_time_curve_seed(kSeed);
    RandomTimeCurve plain(0.0f, 1.0f, 0.5f, std::max(1, c.period), std::max(1, c.count), false);
    EXPECT_EQ(got, run(plain, 7)) << c.period << " " << c.count;

    // The same through update, on a curve that is already running.
    random_time_curve_seed(kSeed);
    RandomTimeCurve updated(0.0f, 1.0f, 0.5f, 5, 5, false);
    updated.next();
    updated.update(0.0f, 1.0f, c.period, c.count, false);
    for (float v : run(updated, 7)) EXPECT_TRUE(std::isfinite(v));
  }
}

/// Frames until the curve starts its next cycle. Every draw of a curve between 1 and 1 is 1 and
/// the cycle opens at 0, so the first 0 after frame 0 is the opening of the next cycle.
int cycle_length(RandomTimeCurve& curve) {
  EXPECT_EQ(curve.next(), 0.0f);
  constexpr int kLongest = kMaxCurveSpan * kMaxCurveSpan;
  for (int frame = 1; frame <= kLongest; ++frame)
    if (curve.next() == 0.0f) return frame;
  return -1;
}

TEST_F(RandomTimeCurveTest, PeriodAndCountAboveTheSpanActAsTheSpan) {
  struct Case {
    int period, count;
  };
  // The span itself and one past it come first: without the bound they fail here, before the
  // rows near INT_MAX could ask for gigabytes of keyframes.
  for (const Case c : {Case{kMaxCurveSpan, 1}, Case{kMaxCurveSpan + 1, 1}, Case{1, kMaxCurveSpan},
                       Case{1, kMaxCurveSpan + 1}, Case{kMaxCurveSpan + 1, 2}, Case{INT_MAX, 3}, Case{2, INT_MAX},
                       Case{INT_MAX, INT_MAX}}) {
    SCOPED_TRACE(::testing::Message() << c.period << " " << c.count);
    const int period = std::min(c.period, kMaxCurveSpan);
    const int count = std::min(c.count, kMaxCurveSpan);
    RandomTimeCurve made(1.0f, 1.0f, 0.0f, c.period, c.count, false);
    ASSERT_EQ(cycle_length(made), period * count);
    RandomTimeCurve updated(1.0f, 1.0f, 0.0f, 5, 5, false);
    updated.next();
    updated.update(1.0f, 1.0f, c.period, c.count, false);
    ASSERT_EQ(cycle_length(updated), period * count);

    random_time_curve_seed(kSeed);
    RandomTimeCurve huge(0.0f, 1.0f, 0.5f, c.period, c.count, true);
    const auto got = run(huge, 5);
    random_time_curve_seed(kSeed);
    RandomTimeCurve span(0.0f, 1.0f, 0.5f, period, count, true);
    EXPECT_EQ(got, run(span, 5));
  }
}

TEST_F(RandomTimeCurveTest, UnchangedUpdateContinuesTheCycle) {
  RandomTimeCurve reference(0.0f, 1.0f, 0.5f, 2, 4, false);
  const auto expected = run(reference, 6);
  random_time_curve_seed(kSeed);
  RandomTimeCurve curve(0.0f, 1.0f, 0.5f, 2, 4, false);
  std::vector<float> got = run(curve, 3);
  curve.update(0.0f, 1.0f, 2, 4, false);
  for (float v : run(curve, 3)) got.push_back(v);
  EXPECT_EQ(got, expected);
}

TEST_F(RandomTimeCurveTest, ChangingUpdateStartsANewCycle) {
  struct Change {
    const char* what;
    float min, max;
    int period, count;
    bool jitter;
  };
  for (const Change c : {Change{"count", 0, 1, 2, 5, false}, Change{"min", 0.1f, 1, 2, 4, false},
                         Change{"max", 0, 2, 2, 4, false}, Change{"period", 0, 1, 3, 4, false},
                         Change{"jitter", 0, 1, 2, 4, true}}) {
    RandomTimeCurve curve(0.0f, 1.0f, 0.75f, 2, 4, false);
    run(curve, 3);
    curve.update(c.min, c.max, c.period, c.count, c.jitter);
    EXPECT_EQ(curve.next(), 0.75f) << c.what;
  }
}

TEST_F(RandomTimeCurveTest, TwoArgumentUpdateMeansPeriodOneCountTwentyFour) {
  RandomTimeCurve a(0.0f, 1.0f, 0.5f, 3, 3, true);
  a.update(0.2f, 0.8f);
  const auto first = run(a, 30);
  random_time_curve_seed(kSeed);
  RandomTimeCurve b(0.0f, 1.0f, 0.5f, 3, 3, true);
  b.update(0.2f, 0.8f, 1, 24, false);
  EXPECT_EQ(first, run(b, 30));
  EXPECT_EQ(first[24], 0.5f) << "a cycle of 24 frames";
}

}  // namespace
}  // namespace lumivane
