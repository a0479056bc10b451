/*
 * Checks that the color checker tool copies its chart choice and its switch into the State at
 * render time. Most tests set or remove parameters on a fake effect and then call update_state,
 * comparing the result with what the received State held; the last one checks that Disable All
 * leaves the tool on.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/color_checker_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

TEST(ColorCheckerContext, NewInstanceShowsTheFirstChartSwitchedOff) {
  auto tool = make_tool<ColorCheckerContext>();
  State received;
  // Starts from chart 2, switched on, so the results 0 and off can only have come from the new
  // instance's parameters.
  received.color_checker.chart = 2;
  received.color_checker.enabled = true;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(s.color_checker.chart, 0);
  EXPECT_FALSE(s.color_checker.enabled);
}

TEST(ColorCheckerContext, WritesTheChosenChartAndTheSwitch) {
  auto tool = make_tool<ColorCheckerContext>();
  tool.fake().set_int("cc_Selector", 2);
  tool.fake().set_bool("cc_Enabled", true);
  const State s = tool.context->update_state(State{}, render_at(3));
  EXPECT_EQ(s.color_checker.chart, 2);
  EXPECT_TRUE(s.color_checker.enabled);
  EXPECT_FALSE(s.color_checker.include);
}

TEST(ColorCheckerContext, MissingChoiceMeansTheFirstChartAndMissingSwitchKeepsTheFlag) {
  auto tool = make_tool<ColorCheckerContext>();
  tool.fake().params.remove("cc_Selector");
  tool.fake().params.remove("cc_Enabled");
  // Without this the context would go on using the parameters it found before they were removed.
  tool.refetch();
  State received;
  received.color_checker.chart = 1;
  received.color_checker.enabled = true;
  const State s = tool.context->update_state(received, render_at(0));
  // The two missing parameters fall back differently: the chart goes to 0 even though 1 was
  // received, while the switch leaves the received true in place.
  EXPECT_EQ(s.color_checker.chart, 0);
  EXPECT_TRUE(s.color_checker.enabled);
}

TEST(ColorCheckerContext, DisableAllLeavesItOn) {
  auto tool = make_tool<ColorCheckerContext>();
  tool.fake().set_bool("cc_Enabled", true);
  State received;
  received.color_checker.enabled = true;
  EXPECT_TRUE(tool.context->disable_all(received, user_edit(), "allDisableButton").color_checker.enabled);
  EXPECT_TRUE(tool.fake().get_bool("cc_Enabled"));
}

}  // namespace
}  // namespace lumivane::ofx::testing
