// The per-render random curves: which State values they write, and when the curves advance.

#include "lumivane/processor/random_curves.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "lumivane/framework/random_time_curve.hpp"

namespace lumivane::test {
namespace {

using Slot = RandomCurveSet::Slot;

// The State is rebuilt for each render while the curve set lives on in the fixture, so progress
// from one render to the next can only come from the set. GoogleTest makes a new fixture object
// per test, hence every test starts with no curves at all.
class RandomCurvesTest : public ::testing::Test {
 protected:
  // Seeding has to come before the first update_random_curves call, which is when the curves are
  // created. With a fixed seed the checks that demand some variation give the same answer on every
  // run, whichever tests ran before.
  void SetUp() override { random_time_curve_seed(1234); }
  RandomCurveSet curves_;
};

// The loop casts plain indices to Slot, so the slots must stay numbered without gaps from 0 up to
// kSlotCount. The damage curves are counted apart from the slots, one for each damage type of the
// State passed in.
TEST_F(RandomCurvesTest, FirstCallCreatesEveryCurve) {
  State state;
  update_random_curves(curves_, state);
  for (std::size_t i = 0; i < Slot::kSlotCount; ++i) EXPECT_NE(curves_.curve(static_cast<Slot>(i)), nullptr);
  EXPECT_EQ(curves_.damage_curve_count(), state.film_damage.get_damage_types().size());
  EXPECT_FLOAT_EQ(curves_.curve(Slot::weave_x)->get_max(), 0.00025f);
  EXPECT_FLOAT_EQ(curves_.curve(Slot::weave_x)->get_min(), -0.00025f);
  EXPECT_FLOAT_EQ(curves_.curve(Slot::breath_contrast)->get_max(), 0.4f);
}

// The three switches of one case. The name becomes the suffix of the generated test name, so it
// must be unique and hold only letters, digits and underscores.
struct PrintCase {
  std::string name;
  bool print;
  bool breath;
  bool head;
};

class RandomCurvesPrintTest : public RandomCurvesTest, public ::testing::WithParamInterface<PrintCase> {};

// Over several renders: with breath off the user's values stay; with print off breath replaces
// them; with both off the defaults return.
TEST_P(RandomCurvesPrintTest, BreathModulatesOrReplacesThePrintValues) {
  const auto& p = GetParam();
  const State defaults;
  // Several renders are needed because the breath curves start at 0: on the first one, modulated
  // values can't be told from untouched ones. A new State each time keeps the offset of one render
  // from piling up on the next.
  for (int render = 0; render < 12; ++render) {
    State state;
    state.print_options.enabled = p.print;
    state.film_breath.enabled = p.breath;
    state.print_options.color_head.enabled = p.head;
    state.print_options.exposure = 1.5f;
    state.print_options.tonal_contrast.value = 20.0f;
    state.print_options.color_head.yellow.value = 10.0f;
    // Read back below: a head that is switched on has to keep this choice, whatever the breath
    // does to its filter values.
    state.print_options.color_head.include = false;
    update_random_curves(curves_, state);
    const auto& print = state.print_options;
    const float exposure_bound = 0.02f;  // impact 10 of 0..100 mapped to 0..0.2
    // Exact equality, because without breath the values must not pass through any arithmetic.
    if (p.print && !p.breath) {
      EXPECT_EQ(print.exposure, 1.5f);
      EXPECT_EQ(print.tonal_contrast.value, 20.0f);
    } else if (p.print) {
      // Breath is added to the user's value here, so 1.5 may land between 1.48 and 1.52 and the
      // contrast of 20 between 19.6 and 20.4.
      EXPECT_NEAR(print.exposure, 1.5f, exposure_bound);
      EXPECT_NEAR(print.tonal_contrast.value, 20.0f, 0.4f);
    } else if (p.breath) {
      // The user's 1.5 must be gone: what remains is the curve value alone, within 0.02 of zero.
      EXPECT_LE(std::fabs(print.exposure), exposure_bound);
      EXPECT_LE(std::fabs(print.tonal_contrast.value), 0.4f);
    } else {
      EXPECT_EQ(print.exposure, defaults.print_options.exposure);
      EXPECT_EQ(print.tonal_contrast.value, defaults.print_options.tonal_contrast.value);
    }
    // The head is judged by its own switch and not by the print switch. In HeadOnlyKeepsTheHead
    // the exposure falls back to its default while yellow stays at 10.
    const auto& head = print.color_head;
    if (p.head) {
      // Without breath the tolerance is 0, which makes this an exact comparison.
      EXPECT_NEAR(head.yellow.value, 10.0f, p.breath ? 0.5f : 0.0f);
      EXPECT_FALSE(head.include);
    } else if (p.breath) {
      EXPECT_LE(std::fabs(head.yellow.value), 0.5f);
    } else {
      EXPECT_EQ(head.yellow.value, defaults.print_options.color_head.yellow.value);
      EXPECT_EQ(head.include, defaults.print_options.color_head.include);
    }
  }
}

// PrintAndBreath also turns the head on, so it covers a modulated head; BreathOnly covers a head
// replaced by the curve.
INSTANTIATE_TEST_SUITE_P(Cases, RandomCurvesPrintTest,
                         ::testing::Values(PrintCase{"PrintOnly", true, false, false},
                                           PrintCase{"PrintAndBreath", true, true, true},
                                           PrintCase{"BreathOnly", false, true, false},
                                           PrintCase{"NeitherResetsToDefaults", false, false, false},
                                           PrintCase{"HeadOnlyKeepsTheHead", false, false, true}),
                         [](const auto& info) { return info.param.name; });

// The bounds checked above would also hold for a curve stuck at 0. With print off the exposure is
// the curve value itself, and its spread over 48 renders must exceed 0.002, a twentieth of the
// 0.04 between its bounds.
TEST_F(RandomCurvesTest, BreathReallyMovesThePrintExposure) {
  // Both start beyond the curve's reach on the wrong side, so the first render replaces them.
  float lowest = 1.0f;
  float highest = -1.0f;
  for (int render = 0; render < 48; ++render) {
    State state;
    state.print_options.enabled = false;
    state.film_breath.enabled = true;
    update_random_curves(curves_, state);
    lowest = std::min(lowest, state.print_options.exposure);
    highest = std::max(highest, state.print_options.exposure);
  }
  EXPECT_GT(highest - lowest, 0.002f);
}

// Opacity is in percent, as the State stores it.
struct WeaveCase {
  std::string name;
  bool enabled;
  bool auto_zoom;
  float opacity;
};

class RandomCurvesWeaveTest : public RandomCurvesTest, public ::testing::WithParamInterface<WeaveCase> {};

TEST_P(RandomCurvesWeaveTest, WritesTheMotionAndTheZoom) {
  const auto& p = GetParam();
  // The share of the weave that reaches the output; it scales the motion and the zoom alike. At
  // full opacity the larger term below is sqrt(0.00025), about 0.0158, which gives a zoom near
  // 0.984; at zero opacity the zoom is exactly 1.
  const float weave = p.enabled ? p.opacity / 100.0f : 0.0f;
  // The bounds of the default curves: translation 0.00025, rotation 0.0005.
  const float zoom = 1.0f / (weave * std::max(std::sqrt(0.00025f), std::fabs(std::tan(0.0005f))) + 1.0f);
  // Gathered over all renders, since the curves start at 0 and the first render shows no motion in
  // any case.
  bool moved = false;
  for (int render = 0; render < 12; ++render) {
    State state;
    state.gate_weave.enabled = p.enabled;
    state.gate_weave.auto_zoom = p.auto_zoom;
    // A value that no case expects back: the update must overwrite it with the zoom or with 1,
    // even when the weave is off.
    state.gate_weave.scale = 0.5f;
    state.output.opacity.value = p.opacity;
    update_random_curves(curves_, state);
    const auto& g = state.gate_weave;
    EXPECT_LE(std::fabs(g.translate_x), 0.00025f * weave + 1e-9f);
    EXPECT_LE(std::fabs(g.translate_y), 0.00025f * weave + 1e-9f);
    EXPECT_LE(std::fabs(g.angle), 0.0005f * weave + 1e-9f);
    moved = moved || g.translate_x != 0.0f;
    EXPECT_FLOAT_EQ(g.scale, p.enabled && p.auto_zoom ? zoom : 1.0f);
  }
  // Checked both ways: an active weave must move at least once, and an inactive one must give
  // exactly 0 each time, which the small slack in the bounds above would not prove.
  EXPECT_EQ(moved, weave > 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomCurvesWeaveTest,
                         ::testing::Values(WeaveCase{"OffStandsStill", false, true, 100.0f},
                                           WeaveCase{"AutoZoomEnlarges", true, true, 100.0f},
                                           WeaveCase{"NoAutoZoomForcesScaleOne", true, false, 100.0f},
                                           WeaveCase{"ZeroOpacityNoMotion", true, true, 0.0f}),
                         [](const auto& info) { return info.param.name; });

// Builds a new State per call, so amount factors written by one render never feed the next.
// Opacity is in percent.
State damage_state(int period, bool jitter, float opacity) {
  State state;
  state.film_damage.enabled = true;
  state.film_damage.period = period;
  state.film_damage.amount_jitter = jitter;
  state.output.opacity.value = opacity;
  return state;
}

// Staying within 0.01 to 1 is not enough, as a factor stuck at either end would pass. At least one
// factor must therefore fall strictly between them.
TEST_F(RandomCurvesTest, DamageFactorsFollowTheCurvesWithinTheClamp) {
  bool varied = false;
  for (int render = 0; render < 24; ++render) {
    auto state = damage_state(3, true, 100.0f);
    update_random_curves(curves_, state);
    for (const auto& type : state.film_damage.get_damage_types()) {
      EXPECT_GE(type.amount_factor, 0.01f);
      EXPECT_LE(type.amount_factor, 1.0f);
      varied = varied || (type.amount_factor != 1.0f && type.amount_factor != 0.01f);
    }
  }
  EXPECT_TRUE(varied);
}

// The factor is the exact value expected of every damage type on every render.
struct DamageCase {
  std::string name;
  int period;
  bool jitter;
  float opacity;
  float factor;
};

class RandomCurvesDamageTest : public RandomCurvesTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(RandomCurvesDamageTest, FixedFactors) {
  const auto& p = GetParam();
  // Six renders outlast the longest period among the cases, 5, so a change at the end of a period
  // would show.
  for (int render = 0; render < 6; ++render) {
    auto state = damage_state(p.period, p.jitter, p.opacity);
    update_random_curves(curves_, state);
    for (const auto& type : state.film_damage.get_damage_types()) EXPECT_EQ(type.amount_factor, p.factor) << type.id;
  }
}

// Zero opacity ends at the floor of 0.01 and not at 0. A period of 1 holds the full amount even
// with jitter on.
INSTANTIATE_TEST_SUITE_P(Cases, RandomCurvesDamageTest,
                         ::testing::Values(DamageCase{"ZeroOpacityClampsToTheFloor", 2, true, 0.0f, 0.01f},
                                           DamageCase{"PeriodOneKeepsFullAmount", 1, true, 100.0f, 1.0f},
                                           DamageCase{"NoJitterKeepsFullAmount", 5, false, 100.0f, 1.0f}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RandomCurvesTest, FrozenOrDisabledDamageKeepsTheStateFactors) {
  // The loop variable sets both switches, so each pass has one reason to skip the update: first
  // frozen but enabled, then not frozen but disabled.
  for (const bool frozen : {true, false}) {
    auto state = damage_state(3, true, 100.0f);
    state.film_damage.freeze = frozen;
    state.film_damage.enabled = frozen;
    // This is a copy, so the edit counts only once set_damage_types writes it back. The 0.7 is
    // neither end of the clamp and would be noticed if replaced.
    auto types = state.film_damage.get_damage_types();
    types[0].amount_factor = 0.7f;
    state.film_damage.set_damage_types(types);
    update_random_curves(curves_, state);
    EXPECT_EQ(state.film_damage.get_damage_types()[0].amount_factor, 0.7f);
  }
}

TEST_F(RandomCurvesTest, DamageTypesAddedLaterShareTheFirstCurves) {
  auto state = damage_state(3, true, 100.0f);
  update_random_curves(curves_, state);
  const auto count = curves_.damage_curve_count();
  auto more = damage_state(3, true, 100.0f);
  auto extra = more.film_damage.get_damage_types().front();
  extra.id = "extra";
  // Above the ceiling of 1 on purpose: if the update passed over the added type, the 5 would
  // survive and fail the last check.
  extra.amount_factor = 5.0f;
  more.film_damage.set_damage_type(extra);
  update_random_curves(curves_, more);
  EXPECT_EQ(curves_.damage_curve_count(), count);
  const auto types = more.film_damage.get_damage_types();
  EXPECT_LE(types.back().amount_factor, 1.0f);
}

// The film breath and gate weave curves start at 0 and the damage curves at 1.
TEST_F(RandomCurvesTest, FirstRenderStartsFromTheCurvesStartValues) {
  State state;
  state.print_options.enabled = false;
  // Must be replaced by exactly 0, since with print off the breath curve's first value stands
  // alone.
  state.print_options.exposure = 2.0f;
  state.film_breath.enabled = true;
  state.gate_weave.enabled = true;
  state.film_damage.enabled = true;
  state.film_damage.period = 3;
  update_random_curves(curves_, state);
  EXPECT_EQ(state.print_options.exposure, 0.0f);
  EXPECT_EQ(state.gate_weave.translate_x, 0.0f);
  EXPECT_EQ(state.gate_weave.angle, 0.0f);
  for (const auto& type : state.film_damage.get_damage_types()) EXPECT_EQ(type.amount_factor, 1.0f) << type.id;
}

}  // namespace
}  // namespace lumivane::test
