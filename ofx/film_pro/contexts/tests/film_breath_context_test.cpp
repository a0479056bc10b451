/*
 * Checks how the film breath tool turns its parameters into the film_breath part of a State, using
 * two known profiles. The fixture writes the profiles before a test builds its tool, since a new
 * instance takes its defaults from the selected one. Apart from the descriptor check, the tests
 * edit parameters on the fake effect, pass a State through update_state, changed_param or
 * disable_all, and compare what comes back. A selected profile supplies the timing record, while
 * "custom" reads the parameters; the tool's switch decides enabled in both cases.
 */
#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/film_breath_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

const std::vector<std::string> kControlled{"filmBreathPeriod", "filmBreathExposure", "filmBreathContrast",
                                          "filmBreathColor"};

// Spreads one base over the four sliders so that a mixed-up field shows: base 20 gives exposure
// 21, contrast 22, colour 23 and impact 24. The profile's own enabled flag is true, which lets the
// tests tell it apart from the tool's switch.
states::FilmBreath breath(int period, int length, float base) {
  states::FilmBreath b;
  b.include = true;
  b.enabled = true;
  b.period = period;
  b.length = length;
  b.exposure.impact.value = base + 1;
  b.contrast.impact.value = base + 2;
  b.color.impact.value = base + 3;
  b.impact.value = base + 4;
  return b;
}

class FilmBreathContextTest : public ::testing::Test {
 protected:
  // Has to happen before make_tool. With "projection" as the default, a new instance starts from
  // period 7, length 48 and base 20.
  void SetUp() override {
    write_profile_index<FilmBreathContext::Profiles>(
        -1, "projection", {{"Stable", "stable", breath(4, 24, 0)}, {"Projection", "projection", breath(7, 48, 20)}});
  }
};

TEST_F(FilmBreathContextTest, DescribesThePeriodInWholeFramesAndTheSlidersFromTheDefaultState) {
  auto tool = make_tool<FilmBreathContext>();
  const auto& d = tool.described->effect;
  EXPECT_EQ(d.param_names(),
            (std::vector<std::string>{"main_page", "filmBreath", "filmBreathProfileSelector", "filmBreathPeriod",
                                      "filmBreathExposure", "filmBreathContrast", "filmBreathColor",
                                      "filmBreathImpact", "filmBreathEnabled"}));
  // The descriptor does not look at the profiles: the period default is 3 here, and becomes 7 only
  // on an instance.
  const FakePropertySet& period = d.params.find("filmBreathPeriod")->props;
  EXPECT_EQ(period.get_string(kOfxParamPropType), kOfxParamTypeInteger);
  EXPECT_EQ(period.get_int(kOfxParamPropDefault), 3);
  EXPECT_EQ(period.get_int(kOfxParamPropMin), 1);
  EXPECT_EQ(period.get_int(kOfxParamPropMax), 120);
  EXPECT_EQ(period.get_string(kOfxParamPropHint), "Breath Duration In Frames");
  EXPECT_EQ(d.params.find("filmBreathProfileSelector")->props.get_string(kOfxParamPropHint),
            "Choose Film Breath profile");
  EXPECT_EQ(d.params.find("filmBreathColor")->props.get_double(kOfxParamPropDefault), 10);
  EXPECT_EQ(d.params.find("filmBreathEnabled")->props.get_int(kOfxParamPropDefault), 0);
  // Putting the tool's bit into the default-enabled mask turns the switch's default from 0 to 1.
  EXPECT_EQ(make_tool<FilmBreathContext>(kShippedToolsMask, FilmBreathContext::kToolBit)
                .described->effect.params.find("filmBreathEnabled")
                ->props.get_int(kOfxParamPropDefault),
            1);
}

TEST_F(FilmBreathContextTest, AProfileGivesTheWholeTimingWithImpactAndTheSwitchOnTop) {
  auto tool = make_tool<FilmBreathContext>();
  FakeEffect& fx = tool.fake();
  EXPECT_EQ(fx.param("filmBreathProfileSelector").text, "projection");
  EXPECT_EQ(fx.param("filmBreathPeriod").props.get_int(kOfxParamPropDefault), 7);
  EXPECT_EQ(fx.param("filmBreathImpact").props.get_double(kOfxParamPropDefault), 24);
  for (const auto& name : kControlled) EXPECT_EQ(fx.param(name).props.get_int(kOfxParamPropSecret), 1) << name;

  // Keys are interpolated linearly, so frame 4 gives 50 * 4 / 10 = 20, which replaces the
  // profile's impact of 24.
  fx.set_keys("filmBreathImpact", {{0, 0}, {10, 50}});
  fx.set_bool("filmBreathEnabled", true);
  State received;
  received.film_breath.include = false;
  const State s = tool.context->update_state(received, render_at(4));
  const states::FilmBreath& b = s.film_breath;
  // include stays as received; the profile's true does not overwrite it.
  EXPECT_FALSE(b.include);
  EXPECT_TRUE(b.enabled);
  EXPECT_EQ(b.period, 7);
  EXPECT_EQ(b.length, 48);
  EXPECT_EQ(b.exposure.impact.value, 21);
  EXPECT_EQ(b.color.impact.value, 23);
  EXPECT_EQ(b.impact.value, 20);
}

TEST_F(FilmBreathContextTest, CustomReadsThePeriodAtTheRenderTimeAndKeepsTheProfilesLength) {
  auto tool = make_tool<FilmBreathContext>();
  FakeEffect& fx = tool.fake();
  // Rendering with the profile first puts length 48 into the State. No parameter holds the length,
  // so the custom render below can only take it from the State passed in.
  const State base = tool.context->update_state(State{}, render_at(0));
  ASSERT_EQ(base.film_breath.length, 48);

  fx.set_text("filmBreathProfileSelector", "custom");
  fx.set_keys("filmBreathPeriod", {{0, 2}, {10, 30}});
  fx.set_double("filmBreathContrast", 66);
  const State s = tool.context->update_state(base, render_at(10));
  EXPECT_EQ(s.film_breath.period, 30);
  EXPECT_EQ(s.film_breath.length, 48);
  EXPECT_EQ(s.film_breath.contrast.impact.value, 66);
  // The switch was never turned on, so the profile's true must not show through.
  EXPECT_FALSE(s.film_breath.enabled);
}

TEST_F(FilmBreathContextTest, ChoosingAProfileKeepsImpactsKeysButSetsItsValue) {
  auto tool = make_tool<FilmBreathContext>();
  FakeEffect& fx = tool.fake();
  fx.set_text("filmBreathProfileSelector", "custom");
  // The edit names the impact slider, not the selector, and still brings the controlled
  // parameters' visibility up to date.
  tool.context->changed_param(State{}, user_edit(), "filmBreathImpact");
  for (const auto& name : kControlled) EXPECT_EQ(fx.param(name).props.get_int(kOfxParamPropSecret), 0) << name;
  fx.set_keys("filmBreathPeriod", {{0, 2}, {10, 30}});
  fx.set_keys("filmBreathImpact", {{0, 2}, {10, 30}});

  fx.set_text("filmBreathProfileSelector", "stable");
  tool.context->changed_param(State{}, user_edit(), "filmBreathProfileSelector");
  // The controlled period loses its animation and gets the plain value 4. Impact keeps its keys
  // and only receives a value, 0 + 4.
  EXPECT_TRUE(fx.param("filmBreathPeriod").keys.empty());
  EXPECT_EQ(fx.param("filmBreathPeriod").numbers.at(0), 4);
  EXPECT_EQ(fx.get_double("filmBreathExposure"), 1);
  EXPECT_EQ(fx.param("filmBreathImpact").delete_keys_count, 0);
  EXPECT_EQ(fx.param("filmBreathImpact").numbers.at(0), 4);
  for (const auto& name : kControlled) EXPECT_EQ(fx.param(name).props.get_int(kOfxParamPropSecret), 1) << name;
}

TEST_F(FilmBreathContextTest, TheSwitchActsAtRenderAndDisableAllTurnsItOff) {
  auto tool = make_tool<FilmBreathContext>();
  FakeEffect& fx = tool.fake();
  fx.set_bool("filmBreathEnabled", true);
  // Turning the switch on leaves the State returned by the edit unchanged; the next update_state
  // picks it up.
  EXPECT_FALSE(tool.context->changed_param(State{}, user_edit(), "filmBreathEnabled").film_breath.enabled);
  State s = tool.context->update_state(State{}, render_at(0));
  EXPECT_TRUE(s.film_breath.enabled);
  s = tool.context->disable_all(s, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.film_breath.enabled);
  EXPECT_FALSE(fx.get_bool("filmBreathEnabled"));

  // A missing switch counts as off, even when the received State says enabled.
  tool.fake().params.remove("filmBreathEnabled");
  tool.refetch();
  State on;
  on.film_breath.enabled = true;
  EXPECT_FALSE(tool.context->update_state(on, render_at(0)).film_breath.enabled);
}

}  // namespace
}  // namespace lumivane::ofx::testing
