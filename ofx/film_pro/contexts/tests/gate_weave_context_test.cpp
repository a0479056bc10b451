/*
 * Checks the gate weave tool with two fixture presets, steady and shaky, listed after the custom
 * entry. Choosing a preset copies its values into the parameters, and a render then takes the
 * preset's record with a few live values on top. With custom selected, the render reads the
 * parameters instead. The fixture numbers the fields in sequence, from 10 for steady and from 40
 * for shaky, so a mixed-up field shows as a wrong number.
 */
#include "preset_tool_fixture.hpp"

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kSelector = Presets<GateWeaveContext>::kSelector;

using GateWeaveContextTest = PresetToolTest<GateWeaveContext>;

// Custom comes first in the list but is not the starting choice. The instance's defaults are
// replaced by those of steady: the period becomes 10 where the descriptor declares 3, and the
// keep-size switch goes from 1 to 0.
TEST_F(GateWeaveContextTest, ANewInstanceStartsOnTheFirstNamedPresetWithItsValuesAsDefaults) {
  EXPECT_EQ(fx().param(kSelector).props.get_strings(kOfxParamPropChoiceEnum),
            (std::vector<std::string>{"custom", "steady", "shaky"}));
  EXPECT_EQ(fx().param(kSelector).props.get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Custom", "Steady", "Shaky"}));
  EXPECT_EQ(fx().param(kSelector).text, "steady");
  EXPECT_EQ(fx().param("gateWeavePeriod").props.get_int(kOfxParamPropDefault), 10);
  EXPECT_DOUBLE_EQ(fx().param("gateWeaveOffset_x").props.get_double(kOfxParamPropDefault), 11);
  EXPECT_DOUBLE_EQ(fx().param("gateWeaveRotate").props.get_double(kOfxParamPropDefault), 13);
  EXPECT_DOUBLE_EQ(fx().param("gateWeaveImpact").props.get_double(kOfxParamPropDefault), 14);
  EXPECT_EQ(fx().param("gateWeaveKeepSize").props.get_int(kOfxParamPropDefault), 0);
  // What the preset controls is hidden (PresetTools), the switch is not.
  EXPECT_FALSE(hidden("gateWeaveEnabled"));
}

TEST_F(GateWeaveContextTest, CustomKeepsTheParametersWithTheirValuesAndAPresetOverwritesThem) {
  fx().set_keys("gateWeaveOffset_x", {{0, 1}, {10, 2}});
  fx().set_keys("gateWeaveImpact", {{0, 1}, {10, 2}});
  choose("custom");
  // Custom keeps the values and their animation.
  EXPECT_EQ(fx().param("gateWeaveOffset_x").keys.size(), 2u);
  // Counts writes made by the plug-in, so zero means that choosing custom did not even write the
  // same value back.
  EXPECT_EQ(fx().param("gateWeaveOffset_x").set_count, 0);

  choose("shaky");
  EXPECT_EQ(fx().get_double("gateWeavePeriod"), 40);
  EXPECT_EQ(fx().get_double("gateWeaveOffset_x"), 41);
  EXPECT_EQ(fx().get_double("gateWeaveOffset_y"), 42);
  EXPECT_EQ(fx().get_double("gateWeaveRotate"), 43);
  EXPECT_EQ(fx().get_double("gateWeaveImpact"), 44);
  EXPECT_FALSE(fx().get_bool("gateWeaveKeepSize"));
}

TEST_F(GateWeaveContextTest, APresetRenderTakesItsRecordWithImpactSwitchAndIncludeFlagOnTop) {
  choose("shaky");
  // Set after the preset was chosen, so the render must give 50 and not the 44 of the shaky
  // record.
  fx().set_double("gateWeaveImpact", 50);
  fx().set_bool("gateWeaveEnabled", true);
  State received;
  received.gate_weave.include = true;
  const State s = tool.context->update_state(received, render_at(3));
  const auto& w = s.gate_weave;
  EXPECT_EQ(w.period, 40);
  // Length, scale and angle have no parameter in this tool, so these values can come only from the
  // preset's record.
  EXPECT_EQ(w.length, 48);
  EXPECT_FLOAT_EQ(w.scale, 0.97f);
  EXPECT_FLOAT_EQ(w.angle, 0.005f);
  EXPECT_FALSE(w.auto_zoom);
  EXPECT_FLOAT_EQ(w.translate_curve_x.impact.value, 41.0f);
  EXPECT_FLOAT_EQ(w.rotate.impact.value, 43.0f);
  EXPECT_FLOAT_EQ(w.impact.value, 50.0f);
  EXPECT_TRUE(w.enabled);
  // The include flag is carried over from the received State, while the switch comes from its
  // parameter.
  EXPECT_TRUE(w.include);
}

TEST_F(GateWeaveContextTest, ACustomRenderReadsTheParametersAtTheRenderTime) {
  choose("custom");
  // An integer parameter holds its last key: at time 5 the period is still 2, not a value between
  // 2 and 9. The double below is interpolated, so its keys 0 and 100 give 50.
  fx().set_keys("gateWeavePeriod", {{0, 2}, {10, 9}});
  fx().set_keys("gateWeaveOffset_y", {{0, 0}, {10, 100}});
  fx().set_bool("gateWeaveKeepSize", true);
  State received;
  // No parameter shows the length, so a custom render must leave the received 7 in place.
  received.gate_weave.length = 7;
  const State s = tool.context->update_state(received, render_at(5));
  EXPECT_EQ(s.gate_weave.period, 2);
  EXPECT_FLOAT_EQ(s.gate_weave.translate_curve_y.impact.value, 50.0f);
  EXPECT_TRUE(s.gate_weave.auto_zoom);
  EXPECT_EQ(s.gate_weave.length, 7);
  EXPECT_FALSE(s.gate_weave.enabled);
}

// An unknown id is treated neither as custom nor as a preset. The received period of 77 survives,
// although the period parameter holds another value; the on/off switch is still applied.
TEST_F(GateWeaveContextTest, AnIdNoPresetHasLeavesTheIncomingRecordButTheSwitch) {
  fx().set_text(kSelector, "removed_preset");
  fx().set_bool("gateWeaveEnabled", true);
  State received;
  received.gate_weave.period = 77;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(s.gate_weave.period, 77);
  EXPECT_TRUE(s.gate_weave.enabled);
}

TEST_F(GateWeaveContextTest, EditsNotMadeByTheUserSetNothing) {
  fx().set_text(kSelector, "shaky");
  // The selector already reads shaky here, but only a user's edit may copy preset values.
  // Otherwise a change made by the plug-in itself would overwrite the user's parameters.
  tool.context->changed_param(State{}, plugin_edit(), kSelector);
  EXPECT_EQ(fx().param("gateWeavePeriod").set_count, 0);
  EXPECT_NE(fx().get_double("gateWeavePeriod"), 40);
}

TEST_F(GateWeaveContextTest, DisableAllSwitchesOffAndKeepsTheSelection) {
  fx().set_bool("gateWeaveEnabled", true);
  State received;
  received.gate_weave.enabled = true;
  // Both the State flag and the host's switch must go off; with the parameter left on, the next
  // render would turn the effect back on.
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.gate_weave.enabled);
  EXPECT_FALSE(fx().get_bool("gateWeaveEnabled"));
  EXPECT_EQ(fx().param(kSelector).text, "steady");
}

TEST_F(GateWeaveContextTest, DescribeDeclaresTheToolWithTheDefaultStatesValues) {
  const auto& d = tool.described->effect;
  EXPECT_EQ(d.param_names(), (std::vector<std::string>{"main_page", "gateWeave", kSelector, "gateWeavePeriod",
                                                       "gateWeaveOffset_x", "gateWeaveOffset_y", "gateWeaveRotate",
                                                       "gateWeaveImpact", "gateWeaveKeepSize", "gateWeaveEnabled"}));
  // These are the descriptor's values, taken from a default State. An instance replaces them with
  // those of its starting preset.
  const auto& period = d.params.find("gateWeavePeriod")->props;
  EXPECT_EQ(period.get_int(kOfxParamPropDefault), 3);
  EXPECT_EQ(period.get_int(kOfxParamPropMin), 1);
  EXPECT_EQ(period.get_int(kOfxParamPropMax), 120);
  EXPECT_EQ(d.params.find(kSelector)->props.get_string(kOfxParamPropHint), "Choose Gate Weave profile");
  EXPECT_DOUBLE_EQ(d.params.find("gateWeaveOffset_x")->props.get_double(kOfxParamPropDefault), 10);
  EXPECT_EQ(d.params.find("gateWeaveKeepSize")->props.get_string(kOfxPropShortLabel), "Zoom and Keep Source Size");
  EXPECT_EQ(d.params.find("gateWeaveKeepSize")->props.get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(d.params.find("gateWeaveEnabled")->props.get_int(kOfxParamPropDefault), 0);
}

}  // namespace
}  // namespace lumivane::ofx::testing
