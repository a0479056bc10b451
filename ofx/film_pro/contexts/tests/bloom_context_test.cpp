/*
 * Exercises the bloom tool against a fake host, from the parameters it describes, through edits
 * and Disable All, to the State a render receives. Each test starts from two stored profiles and
 * makes a tool whose fake effect holds the parameters. Edits go in through changed_param or
 * disable_all, which may write parameters and show, hide or grey them; update_state then turns
 * parameters, profile and received State into the State for one render time. While a profile is
 * chosen its record supplies the values, and with "custom" the sliders do.
 */
#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/bloom_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

// The seven sliders that are hidden while a profile is chosen and lose their keys when one is
// picked. bloomAmplifyBrightness is left out because it stays usable on top of a profile and keeps
// its animation.
const std::vector<std::string> kControlled{"bloomHighlightsThreshold", "bloomFalloff",         "bloomDetails",
                                          "bloomDiffusionDepth",      "bloomLightsMaskLevel", "bloomSaturation",
                                          "bloomImpact"};

// Gives each slider's field a different offset from base, so a value that lands in the wrong field
// shows up as a wrong number. For example look(40) has basic_size 760, brightness_amplify 45 and
// impact 48. The basic_size and mask_view.level fields have no slider and can be supplied only by
// a profile or by the received State.
states::Bloom look(float base) {
  states::Bloom b;
  b.include = false;  // a profile's own flag, which must not reach the State
  b.enabled = true;
  b.basic_size = 720 + base;
  b.mask_view.level = 0.5f;
  b.bloom.thresholds.upper_value = base + 1;
  b.falloff.value = base + 2;
  b.edges_mask.details_radius.value = base + 3;
  b.bloom.diffusion_amount.value = base + 4;
  b.bloom.brightness_amplify.value = base + 5;
  b.lights_mask_level.value = base + 6;
  b.saturation.value = base + 7;
  b.impact.value = base + 8;
  return b;
}

class BloomContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before the test body makes its tool, so the index is in place when an instance fills
    // its selector. The default is "warm", the second entry, so a test can tell the default
    // profile from the first one listed.
    write_profile_index<BloomContext::Profiles>(-1, "warm", {{"Soft", "soft", look(10)}, {"Warm", "warm", look(40)}});
  }
};

TEST_F(BloomContextTest, DescribesItsToolWithTheDefaultStatesValues) {
  auto tool = make_tool<BloomContext>(kShippedToolsMask, BloomContext::kToolBit);
  const auto& d = tool.described->effect;
  const std::vector<std::string> names{"main_page",           "bloomGroup",           "bloomProfileSelector",
                                       "bloomHighlightsThreshold", "bloomFalloff",   "bloomDetails",
                                       "bloomDiffusionDepth", "bloomAmplifyBrightness", "bloomLightsMaskLevel",
                                       "bloomSaturation",     "bloomImpact",          "bloomMaskMode",
                                       "bloomCorrectionEnabled"};
  // The comparison covers order as well as names, with the page and the group listed among the
  // parameters.
  EXPECT_EQ(d.param_names(), names);
  const FakePropertySet& selector = d.params.find("bloomProfileSelector")->props;
  EXPECT_EQ(selector.get_string(kOfxParamPropHint), "Choose Bloom Profile");
  EXPECT_EQ(selector.get_int(kOfxParamPropPersistant), 1);  // by the chosen profile's id
  // Only the option meaning none until an instance fills it, and that as the default.
  EXPECT_EQ(selector.get_strings(kOfxParamPropChoiceEnum), std::vector<std::string>{""});
  EXPECT_EQ(selector.get_strings(kOfxParamPropChoiceOption), std::vector<std::string>{"None"});
  EXPECT_EQ(selector.get_string(kOfxParamPropDefault), "");
  const FakePropertySet& threshold = d.params.find("bloomHighlightsThreshold")->props;
  EXPECT_EQ(threshold.get_double(kOfxParamPropDefault), 80);
  EXPECT_EQ(threshold.get_double(kOfxParamPropMax), 100);
  EXPECT_EQ(d.params.find("bloomAmplifyBrightness")->props.get_string(kOfxParamPropHint),
            "Apply Amplify Emitter Brightness");
  EXPECT_EQ(d.params.find("bloomGroup")->props.has(kOfxParamPropGroupOpen), false);
  // The default-enabled mask holds the bloom bit here.
  EXPECT_EQ(d.params.find("bloomCorrectionEnabled")->props.get_int(kOfxParamPropDefault), 1);
  // A tool made without that bit describes the same switch as off, so the default follows the
  // mask.
  EXPECT_EQ(make_tool<BloomContext>().described->effect.params.find("bloomCorrectionEnabled")->props.get_int(
                kOfxParamPropDefault),
            0);
}

TEST_F(BloomContextTest, ANewInstanceOffersTheProfilesAndTakesTheDefaultProfilesValuesAsDefaults) {
  auto tool = make_tool<BloomContext>();
  FakeEffect& fx = tool.fake();
  // "Custom" takes the place of the described "None" and comes ahead of the stored profiles.
  EXPECT_EQ(fx.param("bloomProfileSelector").props.get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Custom", "Soft", "Warm"}));
  EXPECT_EQ(fx.param("bloomProfileSelector").text, "warm");
  // Warm is look(40), so impact is 40 + 8 = 48 and amplify is 40 + 5 = 45. These are defaults
  // only; the parameters' current values are not touched.
  EXPECT_EQ(fx.param("bloomImpact").props.get_double(kOfxParamPropDefault), 48);
  EXPECT_EQ(fx.param("bloomAmplifyBrightness").props.get_double(kOfxParamPropDefault), 45);
  for (const auto& name : kControlled) EXPECT_EQ(fx.param(name).props.get_int(kOfxParamPropSecret), 1) << name;
  // Passes when the secret property is absent as well as when it is 0, since either leaves the
  // slider visible.
  EXPECT_FALSE(fx.param("bloomAmplifyBrightness").props.has(kOfxParamPropSecret) &&
               fx.param("bloomAmplifyBrightness").props.get_int(kOfxParamPropSecret) == 1);
}

TEST_F(BloomContextTest, RenderingAProfileTakesItsWholeRecordWithAmplifyAndTheSwitchesOnTop) {
  auto tool = make_tool<BloomContext>();
  FakeEffect& fx = tool.fake();
  // At time 5, halfway between the keys at 0 and 10, amplify reads 50. That differs from the
  // profile's 45, so the final check shows that the slider wins over the record.
  fx.set_keys("bloomAmplifyBrightness", {{0, 0}, {10, 100}});
  fx.set_bool("bloomMaskMode", true);
  fx.set_bool("bloomCorrectionEnabled", false);
  fx.set_double("bloomImpact", 1);  // hidden and not applied while a profile is chosen

  const State s = tool.context->update_state(State{}, render_at(5));
  const states::Bloom& b = s.bloom_options;
  // look() sets include to false, so true here means the profile's flag was not copied along with
  // the rest of the record. The enabled flag likewise comes from the switch, not from the record's
  // true.
  EXPECT_TRUE(b.include);
  EXPECT_FALSE(b.enabled);
  EXPECT_TRUE(b.mask_view.mode);
  EXPECT_EQ(b.mask_view.level, 0.5f);
  // 720 + 40 from the Warm record; no parameter carries this field.
  EXPECT_EQ(b.basic_size, 760);
  EXPECT_EQ(b.impact.value, 48);
  EXPECT_EQ(b.bloom.brightness_amplify.value, 50);
}

TEST_F(BloomContextTest, CustomReadsTheSlidersAndKeepsTheFieldsNoParameterShows) {
  auto tool = make_tool<BloomContext>();
  FakeEffect& fx = tool.fake();
  fx.set_keys("bloomFalloff", {{0, 0}, {4, 40}});
  fx.set_bool("bloomCorrectionEnabled", true);
  // The base State after a render with a profile holds that profile's hidden fields.
  State base = tool.context->update_state(State{}, render_at(0));
  // Moves basic_size away from Warm's 760, so the last checks can tell a field kept from the
  // received State from one read again out of the profile.
  base.bloom_options.basic_size = 900;
  fx.set_text("bloomProfileSelector", "custom");
  const State s = tool.context->update_state(base, render_at(2));
  EXPECT_TRUE(s.bloom_options.enabled);
  // Time 2 is halfway between the keys (0, 0) and (4, 40), which gives 20.
  EXPECT_EQ(s.bloom_options.falloff.value, 20);
  // The host gave the new instance the described default; the profile's default only changes
  // what a reset restores.
  EXPECT_EQ(s.bloom_options.impact.value, 60);
  EXPECT_EQ(s.bloom_options.basic_size, 900);
  EXPECT_EQ(s.bloom_options.mask_view.level, 0.5f);
}

TEST_F(BloomContextTest, ChoosingAProfileSetsAllEightSlidersAndDropsTheKeysOfAllButAmplify) {
  auto tool = make_tool<BloomContext>();
  FakeEffect& fx = tool.fake();
  fx.set_text("bloomProfileSelector", "custom");
  // A user edit to "custom" brings the seven hidden sliders back. Setting the selector's text on
  // the fake is not enough; the context reacts when changed_param is called.
  tool.context->changed_param(State{}, user_edit(), "bloomProfileSelector");
  for (const auto& name : kControlled) EXPECT_EQ(fx.param(name).props.get_int(kOfxParamPropSecret), 0) << name;
  // Two keys on a controlled slider and two on amplify, so that the different treatment of their
  // animation can be seen below.
  fx.set_keys("bloomImpact", {{0, 1}, {9, 2}});
  fx.set_keys("bloomAmplifyBrightness", {{0, 1}, {9, 2}});

  fx.set_text("bloomProfileSelector", "soft");
  // A plug-in edit of the selector changes nothing.
  tool.context->changed_param(State{}, plugin_edit(), "bloomProfileSelector");
  EXPECT_EQ(fx.param("bloomImpact").keys.size(), 2u);

  // The same selector value now arrives as a user edit, and this time the profile is written into
  // the sliders. Soft is look(10), so impact becomes 18, the threshold 11 and amplify 15.
  const State received = tool.context->changed_param(State{}, user_edit(), "bloomProfileSelector");
  EXPECT_EQ(received.bloom_options.impact.value, State{}.bloom_options.impact.value);  // the State waits for the render
  EXPECT_TRUE(fx.param("bloomImpact").keys.empty());
  EXPECT_EQ(fx.get_double("bloomImpact"), 18);
  EXPECT_EQ(fx.get_double("bloomHighlightsThreshold"), 11);
  EXPECT_EQ(fx.param("bloomAmplifyBrightness").numbers.at(0), 15);
  EXPECT_EQ(fx.param("bloomAmplifyBrightness").delete_keys_count, 0);
  // Exactly one deletion, so the earlier plug-in edit did not clear the keys either.
  EXPECT_EQ(fx.param("bloomImpact").delete_keys_count, 1);
  for (const auto& name : kControlled) EXPECT_EQ(fx.param(name).props.get_int(kOfxParamPropSecret), 1) << name;
}

TEST_F(BloomContextTest, MaskModeIsGreyedOutExactlyWhileBloomIsOff) {
  auto tool = make_tool<BloomContext>();
  FakeEffect& fx = tool.fake();
  // The switch is off in a new instance, so the mask mode has to be greyed out before any edit
  // arrives.
  EXPECT_EQ(fx.param("bloomMaskMode").props.get_int(kOfxParamPropEnabled), 0);

  fx.set_bool("bloomCorrectionEnabled", true);
  // A plug-in edit is enough here, unlike for the selector, because Disable All also changes this
  // switch from code and the mask mode has to follow.
  State s = tool.context->changed_param(State{}, plugin_edit(), "bloomCorrectionEnabled");
  EXPECT_TRUE(s.bloom_options.enabled);
  EXPECT_EQ(fx.param("bloomMaskMode").props.get_int(kOfxParamPropEnabled), 1);

  s = tool.context->disable_all(s, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.bloom_options.enabled);
  EXPECT_FALSE(fx.get_bool("bloomCorrectionEnabled"));
  // disable_all clears the switch itself; the test then reports that change by hand, and handling
  // it greys the mask mode out again.
  tool.context->changed_param(s, plugin_edit(), "bloomCorrectionEnabled");
  EXPECT_EQ(fx.param("bloomMaskMode").props.get_int(kOfxParamPropEnabled), 0);
}

TEST_F(BloomContextTest, WithoutItsSwitchBloomRendersOffAndMissingSlidersKeepTheirFields) {
  auto tool = make_tool<BloomContext>();
  tool.fake().set_text("bloomProfileSelector", "custom");
  tool.fake().params.remove("bloomCorrectionEnabled");
  tool.fake().params.remove("bloomSaturation");
  // Makes the context look its parameters up again, so the two removed ones count as missing.
  tool.refetch();
  State received;
  received.bloom_options.enabled = true;
  received.bloom_options.saturation.value = 12;
  const State s = tool.context->update_state(received, render_at(0));
  // A missing switch overrides the received true with off, while a missing slider leaves the
  // received 12 alone.
  EXPECT_FALSE(s.bloom_options.enabled);
  EXPECT_EQ(s.bloom_options.saturation.value, 12);
}

}  // namespace
}  // namespace lumivane::ofx::testing
