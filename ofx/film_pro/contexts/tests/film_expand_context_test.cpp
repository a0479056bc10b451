/*
 * Checks the film expand tool, which sends a black point, a white point, a colour mode and a
 * switch into expand of the State. The tests set the parameters on the fake effect and read the
 * State that update_state or disable_all returns. The tool starts enabled, and the sliders and the
 * switch are read at the render time, but the mode is read as the current value.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/film_expand_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

TEST(FilmExpandContext, NewInstanceRendersEnabledWithNeutralPointsAndNormalMode) {
  auto tool = make_tool<FilmExpandContext>();
  State received;
  received.expand.enabled = false;
  received.expand.value.mode = 1;
  // No parameter is set for this field in the test, yet the render puts it back to 1.
  received.expand.value.impact = 0.25f;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_TRUE(s.expand.enabled);
  EXPECT_EQ(s.expand.blacks.value, 0.0f);
  EXPECT_EQ(s.expand.whites.value, 100.0f);
  EXPECT_EQ(s.expand.value.mode, 0);
  EXPECT_EQ(s.expand.value.impact, 1.0f);
}

TEST(FilmExpandContext, ColourModeSelectsTheBlendingModeValue) {
  auto tool = make_tool<FilmExpandContext>();
  // Every pass starts from a fresh State, so the 0 of the second pass is not left over from the
  // first.
  for (const auto& [index, mode] : {std::pair{1, 1}, std::pair{0, 0}}) {
    tool.fake().set_int("colorMode", index);
    EXPECT_EQ(tool.context->update_state(State{}, render_at(0)).expand.value.mode, mode) << index;
  }
}

TEST(FilmExpandContext, SlidersAndSwitchFollowTheRenderTimeButTheModeItsCurrentValue) {
  auto tool = make_tool<FilmExpandContext>();
  FakeEffect& fx = tool.fake();
  // At frame 10 both points are 30; equal points are passed on without being pushed apart.
  fx.set_keys("blackPoint", {{0, -20}, {10, 30}});
  fx.set_keys("whitePoint", {{0, 120}, {10, 30}});
  fx.set_keys("expandEnabled", {{0, 1}, {10, 0}});
  // The fake host's current value is the value at time 0.
  fx.set_keys("colorMode", {{0, 1}, {10, 0}});
  const State s = tool.context->update_state(State{}, render_at(10));
  EXPECT_EQ(s.expand.blacks.value, 30.0f);
  EXPECT_EQ(s.expand.whites.value, 30.0f);
  EXPECT_FALSE(s.expand.enabled);
  // At frame 10 the mode's keys would give 0; the 1 comes from time 0.
  EXPECT_EQ(s.expand.value.mode, 1);
}

TEST(FilmExpandContext, MissingParametersKeepTheReceivedValues) {
  auto tool = make_tool<FilmExpandContext>();
  for (const char* name : {"expandEnabled", "blackPoint", "colorMode"}) tool.fake().params.remove(name);
  tool.fake().set_double("whitePoint", 90);
  tool.refetch();
  State received;
  received.expand.enabled = false;
  received.expand.blacks.value = 7;
  received.expand.value.mode = 1;
  const State s = tool.context->update_state(received, render_at(0));
  // The received false survives although a new instance starts enabled.
  EXPECT_FALSE(s.expand.enabled);
  EXPECT_EQ(s.expand.blacks.value, 7.0f);
  EXPECT_EQ(s.expand.whites.value, 90.0f);
  EXPECT_EQ(s.expand.value.mode, 0);  // a missing mode falls back to Normal
}

TEST(FilmExpandContext, DisableAllSwitchesTheToolOff) {
  auto tool = make_tool<FilmExpandContext>();
  const State s = tool.context->disable_all(State{}, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.expand.enabled);
  // The parameter has to be cleared too, because it starts on and the next render would enable the
  // tool again.
  EXPECT_FALSE(tool.fake().get_bool("expandEnabled"));
  EXPECT_FALSE(tool.context->update_state(s, render_at(0)).expand.enabled);
}

}  // namespace
}  // namespace lumivane::ofx::testing
