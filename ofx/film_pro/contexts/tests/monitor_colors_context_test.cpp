/*
 * Checks that the false colour and clipping colour switches exclude each other when a user edits
 * them, and how both reach the output State. The exclusion happens in changed_param, which writes
 * the other parameter; update_state then copies the switches as they stand, without enforcing it.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/monitor_colors_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kFalse = "falseColorEnabled";
constexpr const char* kClip = "clippingColorsEnabled";

// Runs the rule in both directions. The other aid is switched on first, so both are on when the
// edit is reported and the context has something to switch off.
TEST(MonitorColorsContext, SwitchingOneAidOnSwitchesTheOtherOff) {
  struct Case {
    const char* edited;
    const char* other;
  };
  for (const Case& c : {Case{kFalse, kClip}, Case{kClip, kFalse}}) {
    auto tool = make_tool<MonitorColorsContext>();
    tool.fake().set_bool(c.other, true);
    tool.fake().set_bool(c.edited, true);
    tool.context->changed_param(State{}, user_edit(), c.edited);
    EXPECT_FALSE(tool.fake().get_bool(c.other)) << c.edited;
    const State s = tool.context->update_state(State{}, render_at(0));
    EXPECT_NE(s.output.false_colors.enabled, s.output.clipping_colors.enabled) << c.edited;
    // Compares pointers, not text, which works because the cases are built from the same two
    // constants.
    EXPECT_EQ(s.output.false_colors.enabled, c.edited == kFalse);
  }
}

// With both on, a plugin edit and a time change must leave them so. The counter stays at 0
// although the test itself set both, so it counts the context's writes and not set_bool.
TEST(MonitorColorsContext, EditsNotByTheUserLeaveTheOtherAidAlone) {
  auto tool = make_tool<MonitorColorsContext>();
  tool.fake().set_bool(kFalse, true);
  tool.fake().set_bool(kClip, true);
  tool.context->changed_param(State{}, plugin_edit(), kFalse);
  tool.context->changed_param(State{}, support::InstanceChangedArgs{support::ChangeReason::time}, kClip);
  EXPECT_EQ(tool.fake().param(kFalse).set_count + tool.fake().param(kClip).set_count, 0);
  const State s = tool.context->update_state(State{}, render_at(0));
  EXPECT_TRUE(s.output.false_colors.enabled);
  EXPECT_TRUE(s.output.clipping_colors.enabled);
}

// The false colour switch is off, so the received true is overwritten, while the scale flag and
// the clipping limit pass through.
TEST(MonitorColorsContext, UpdateWritesOnlyTheTwoFlags) {
  auto tool = make_tool<MonitorColorsContext>();
  tool.fake().set_bool(kClip, true);
  State received;
  received.output.false_colors.enabled = true;
  received.output.false_colors.scale_enabled = false;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_FALSE(s.output.false_colors.enabled);
  EXPECT_TRUE(s.output.clipping_colors.enabled);
  EXPECT_FALSE(s.output.false_colors.scale_enabled);
  EXPECT_EQ(s.output.clipping_colors.low, received.output.clipping_colors.low);
}

// Clearing the parameters as well as the State keeps the next render from switching an aid back
// on.
TEST(MonitorColorsContext, DisableAllClearsBothSwitchesAndBothFlags) {
  auto tool = make_tool<MonitorColorsContext>();
  tool.fake().set_bool(kFalse, true);
  State received;
  received.output.false_colors.enabled = true;
  received.output.clipping_colors.enabled = true;
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.output.false_colors.enabled);
  EXPECT_FALSE(s.output.clipping_colors.enabled);
  EXPECT_FALSE(tool.fake().get_bool(kFalse));
  EXPECT_FALSE(tool.fake().get_bool(kClip));
}

}  // namespace
}  // namespace lumivane::ofx::testing
