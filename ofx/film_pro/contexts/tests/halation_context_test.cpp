/*
 * Checks the halation tool with the presets warm and strong, following values from the selector
 * through the parameters into the rendered State. A preset render uses the preset's record with
 * amplify, mask mode and the on/off switch read live, while a custom render reads the sliders. The
 * tool also reacts to single edits: it keeps the two exposure thresholds in order and greys out
 * mask mode while the effect is off. A tools-mask bit can withdraw the blue compensation control
 * from all of this.
 */
#include "preset_tool_fixture.hpp"

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kSelector = Presets<HalationContext>::kSelector;
constexpr const char* kLow = Presets<HalationContext>::kLow;
constexpr const char* kHigh = Presets<HalationContext>::kHigh;

using HalationContextTest = PresetToolTest<HalationContext>;

TEST_F(HalationContextTest, TheFirstNamedPresetIsTheDefault) {
  EXPECT_EQ(fx().param(kSelector).props.get_strings(kOfxParamPropChoiceEnum),
            (std::vector<std::string>{"custom", "warm", "strong"}));
  EXPECT_EQ(fx().param(kSelector).text, "warm");
  EXPECT_DOUBLE_EQ(fx().param("halationPower").props.get_double(kOfxParamPropDefault), 15);
  EXPECT_DOUBLE_EQ(fx().param("halationOpacity").props.get_double(kOfxParamPropDefault), 19);
}

TEST_F(HalationContextTest, ChoosingAPresetSetsItsValuesAmplifysToo) {
  choose("custom");
  fx().set_keys("halationPower", {{0, 1}, {10, 2}});
  choose("strong");
  // Choosing a preset does set amplify, replacing its keys, although later renders read that
  // parameter live and not the record.
  EXPECT_EQ(fx().get_double("halationPower"), 45);
  EXPECT_EQ(fx().get_double(kLow), 41);
  EXPECT_EQ(fx().get_double("halationDefringe"), 47);
  EXPECT_EQ(fx().get_double("halationOpacity"), 49);
}

TEST_F(HalationContextTest, APresetRenderTakesItsRecordWithAmplifyMaskModeAndSwitchOnTop) {
  choose("strong");
  // At time 5 this gives 50, while the strong record holds 45, so the result shows which of the
  // two was used.
  fx().set_keys("halationPower", {{0, 0}, {10, 100}});
  fx().set_bool("halationEnabled", true);
  fx().set_bool("halationMaskMode", false);
  const State s = tool.context->update_state(State{}, render_at(5));
  const auto& h = s.halation_options;
  EXPECT_FLOAT_EQ(h.power.value, 50.0f);
  EXPECT_FALSE(h.mask_view.mode);
  EXPECT_TRUE(h.enabled);
  // Basic size, mask level and the plain threshold have no parameter here and can come only from
  // the preset's record.
  EXPECT_FLOAT_EQ(h.basic_size, 2160.0f);
  EXPECT_FLOAT_EQ(h.mask_view.level, 0.25f);
  EXPECT_FLOAT_EQ(h.exposure.threshold.value, 40.0f);
  EXPECT_FLOAT_EQ(h.exposure.high.value, 42.0f);
  EXPECT_FLOAT_EQ(h.blue_compensation.value, 47.0f);
  EXPECT_FLOAT_EQ(h.opacity.value, 49.0f);
}

TEST_F(HalationContextTest, ACustomRenderWritesEverySliderAtTheRenderTime) {
  choose("custom");
  fx().set_keys("halationHue", {{0, 0}, {10, 100}});
  fx().set_double("halationSaveLights", 60);
  fx().set_double("halationDefringe", 12);
  fx().set_bool("halationMaskMode", true);
  State received;
  // A custom render has no parameter for the basic size, so the received 500 must remain.
  received.halation_options.basic_size = 500;
  const State s = tool.context->update_state(received, render_at(2));
  EXPECT_FLOAT_EQ(s.halation_options.hue.value, 20.0f);
  // Parameter and field names differ: halationSaveLights feeds global_diffusion, and
  // halationDefringe feeds blue_compensation.
  EXPECT_FLOAT_EQ(s.halation_options.global_diffusion.value, 60.0f);
  EXPECT_FLOAT_EQ(s.halation_options.blue_compensation.value, 12.0f);
  EXPECT_FLOAT_EQ(s.halation_options.basic_size, 500.0f);
  EXPECT_TRUE(s.halation_options.mask_view.mode);
  EXPECT_FALSE(s.halation_options.enabled);
}

// The low threshold may not exceed the high one. The value just edited stands and the other one
// follows it.
TEST_F(HalationContextTest, SourceLimiterAndBackgroundGainDragEachOther) {
  choose("custom");
  fx().set_double(kHigh, 50);
  // Low at 70 passes high at 50, so high is raised to 70.
  fx().set_double(kLow, 70);
  tool.context->changed_param(State{}, user_edit(), kLow);
  EXPECT_EQ(fx().get_double(kHigh), 70);
  EXPECT_EQ(fx().get_double(kLow), 70);

  // High at 30 falls below low at 70, so low is pulled down to 30.
  fx().set_double(kHigh, 30);
  tool.context->changed_param(State{}, user_edit(), kHigh);
  EXPECT_EQ(fx().get_double(kLow), 30);
  EXPECT_EQ(fx().get_double(kHigh), 30);

  // Low at 10 is already below high at 30, so nothing moves; the pair is corrected only when the
  // order breaks.
  fx().set_double(kLow, 10);
  tool.context->changed_param(State{}, user_edit(), kLow);
  EXPECT_EQ(fx().get_double(kHigh), 30);
}

TEST_F(HalationContextTest, SwitchingOffGreysOutMaskModeAndWritesTheFlagAtOnce) {
  fx().set_bool("halationEnabled", true);
  // Setting the fake parameter does not notify the context, so the tool has to read its parameters
  // again before mask mode becomes available.
  tool.refetch();
  EXPECT_EQ(fx().param("halationMaskMode").props.get_int(kOfxParamPropEnabled), 1);
  fx().set_bool("halationEnabled", false);
  State received;
  received.halation_options.enabled = true;
  // Unlike choosing a preset, this also works for an edit not made by the user. The returned State
  // already has the flag off, without waiting for a render.
  EXPECT_FALSE(tool.context->changed_param(received, plugin_edit(), "halationEnabled").halation_options.enabled);
  EXPECT_EQ(fx().param("halationMaskMode").props.get_int(kOfxParamPropEnabled), 0);

  fx().set_bool("halationEnabled", true);
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.halation_options.enabled);
  EXPECT_FALSE(fx().get_bool("halationEnabled"));
}

TEST_F(HalationContextTest, AHiddenBlueCompensationIsNeitherControlledNorWritten) {
  // Clearing this bit still declares the parameter, but hidden and with a default of 0.
  make(kShippedToolsMask & ~HalationContext::kBlueCompensationBit);
  const auto& described = tool.described->effect.params.find("halationDefringe")->props;
  EXPECT_EQ(described.get_int(kOfxParamPropSecret), 1);
  EXPECT_DOUBLE_EQ(described.get_double(kOfxParamPropDefault), 0);

  choose("strong");
  // Strong holds 47 for this field, yet the hidden parameter must keep its 0 and not have its keys
  // deleted.
  EXPECT_EQ(fx().param("halationDefringe").delete_keys_count, 0);
  EXPECT_EQ(fx().get_double("halationDefringe"), 0);
  choose("custom");
  EXPECT_TRUE(hidden("halationDefringe"));
  // Even under custom, the 90 in the hidden parameter is ignored and the received 5 passes through
  // the render.
  fx().set_double("halationDefringe", 90);
  State received;
  received.halation_options.blue_compensation.value = 5;
  EXPECT_FLOAT_EQ(tool.context->update_state(received, render_at(0)).halation_options.blue_compensation.value, 5.0f);
}

TEST_F(HalationContextTest, DescribeDeclaresTheToolWithTheDefaultStatesValues) {
  const auto& d = tool.described->effect;
  EXPECT_EQ(d.param_names(),
            (std::vector<std::string>{"main_page", "halationGroup", kSelector, kLow, kHigh, "halationEdgeBlending",
                                      "halationDiffusion", "halationSaveLights", "halationPower", "halationHue",
                                      "halationDefringe", "halationOpacity", "halationMaskMode", "halationEnabled"}));
  EXPECT_EQ(d.params.find("halationGroup")->props.get_string(kOfxPropLongLabel),
            "Processing Halation From Red Wave Components");
  EXPECT_DOUBLE_EQ(d.params.find(kHigh)->props.get_double(kOfxParamPropDefault), 80);
  EXPECT_DOUBLE_EQ(d.params.find("halationPower")->props.get_double(kOfxParamPropDefault), 40);
  // With the bit present the secret property is not set at all, which is a stricter check than
  // reading it as 0.
  EXPECT_FALSE(d.params.find("halationDefringe")->props.has(kOfxParamPropSecret));
  EXPECT_EQ(d.params.find("halationEnabled")->props.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(d.params.find(kSelector)->props.get_string(kOfxParamPropHint), "Choose Halation Profile");
}

}  // namespace
}  // namespace lumivane::ofx::testing
