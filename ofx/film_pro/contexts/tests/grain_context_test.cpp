/*
 * Checks the grain tool with the presets coarse and fine, both in the parameters the host shows
 * and in the State a render returns. Three kinds of field behave differently. Most sliders follow
 * the chosen preset, amount and the on/off switch stay live on top of it, and the clustering
 * values reach a render from the preset's record without their parameters being changed. Under
 * custom, the parameters supply all three kinds.
 */
#include "preset_tool_fixture.hpp"

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kSelector = Presets<GrainContext>::kSelector;

using GrainContextTest = PresetToolTest<GrainContext>;

TEST_F(GrainContextTest, ANewInstanceStartsOnTheDefaultPresetWithTheControlledParametersHidden) {
  EXPECT_EQ(fx().param(kSelector).props.get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Custom", "Coarse", "Fine"}));
  // The starting preset is the last option, so the default comes from the preset index and not
  // from the position in the list.
  EXPECT_EQ(fx().param(kSelector).text, "fine");
  EXPECT_DOUBLE_EQ(fx().param("grainAmount").props.get_double(kOfxParamPropDefault), 11);
  EXPECT_DOUBLE_EQ(fx().param("grainResolutionFactor").props.get_double(kOfxParamPropDefault), 16);
  EXPECT_EQ(fx().param("grainTypeGenerator").props.get_int(kOfxParamPropDefault), 1);
  // The clustering parameters keep the default State's values.
  EXPECT_DOUBLE_EQ(fx().param("grainClusterSize").props.get_double(kOfxParamPropDefault), double(1.6f));
  // Besides what the preset controls (PresetTools), the clustering is hidden whatever the choice.
  EXPECT_TRUE(hidden("grainClusterSize"));
  EXPECT_TRUE(hidden("grainIsClustered"));
}

TEST_F(GrainContextTest, ChoosingAPresetSetsItsValues) {
  choose("custom");
  fx().set_keys("grainAmount", {{0, 1}, {10, 2}});
  // A value of its own, so the check further down can tell that coarse, whose record holds a
  // cluster size of 2.5, did not write to this parameter.
  fx().set_double("grainClusterSize", 0.5);
  choose("coarse");
  // The amount was animated between 1 and 2, so a plain 41 means the preset's value has replaced
  // the animation.
  EXPECT_EQ(fx().get_double("grainAmount"), 41);
  EXPECT_DOUBLE_EQ(fx().get_double("grainSizeScale"), double(4.0f));
  EXPECT_EQ(fx().get_double("grainResolutionFactor"), 46);
  EXPECT_EQ(fx().get_double("grainColorAmount"), 45);
  EXPECT_EQ(fx().get_double("grainResolutionType"), 1);
  EXPECT_EQ(fx().get_double("grainTypeGenerator"), 1);
  EXPECT_EQ(fx().get_double("grainClusterSize"), 0.5);
  EXPECT_TRUE(hidden("grainClusterSize"));
}

TEST_F(GrainContextTest, APresetRenderTakesItsWholeRecordWithAmountAndSwitchOnTop) {
  choose("coarse");
  // At time 4 the keys give 40, which differs from the 41 in the coarse record and so proves that
  // the amount is read from the parameter.
  fx().set_keys("grainAmount", {{0, 0}, {10, 100}});
  fx().set_bool("grainEnabled", true);
  State received;
  received.grain_options.include = false;
  const State s = tool.context->update_state(received, render_at(4));
  const auto& g = s.grain_options;
  EXPECT_FLOAT_EQ(g.amount.value, 40.0f);
  EXPECT_TRUE(g.enabled);
  EXPECT_TRUE(g.include);  // a preset's record always carries its own flag, which is set
  EXPECT_FLOAT_EQ(g.canvas_size.width, 4000.0f);
  EXPECT_FLOAT_EQ(g.shadows.value, 42.0f);
  EXPECT_FLOAT_EQ(g.resolution_factor.value, 46.0f);
  // The render uses the cluster size of the record, even though choosing the preset leaves the
  // parameter alone.
  EXPECT_FLOAT_EQ(g.cluster_size, 2.5f);
  EXPECT_FALSE(g.is_colored);
  EXPECT_FALSE(g.is_clustered);
  EXPECT_EQ(g.resolution_type, 1);
  EXPECT_EQ(g.type, 1);
}

TEST_F(GrainContextTest, ACustomRenderWritesTheParametersAndChoiceIndexes) {
  choose("custom");
  // The last member is the expected mapped() result of the resolution slider, which runs
  // backwards: 100 maps to 0.1 and 0 maps to 16.
  struct Case {
    int film_type;
    int generator;
    double resolution;
    float mapped;
  };
  // The two choices take opposite indexes in each case, so swapping them would fail, and the
  // resolution covers both ends of its range.
  for (const Case& c : {Case{0, 1, 100, 0.1f}, Case{1, 0, 0, 16.0f}}) {
    fx().set_int("grainResolutionType", c.film_type);
    fx().set_int("grainTypeGenerator", c.generator);
    fx().set_double("grainResolutionFactor", c.resolution);
    const State s = tool.context->update_state(State{}, render_at(0));
    EXPECT_EQ(s.grain_options.resolution_type, c.film_type);
    EXPECT_EQ(s.grain_options.type, c.generator);
    EXPECT_FLOAT_EQ(s.grain_options.resolution_factor.value, float(c.resolution));
    EXPECT_NEAR(s.grain_options.resolution_factor.mapped(), c.mapped, 1e-5);
  }
  // Read at time 3, the keys give 30.
  fx().set_keys("grainShadows", {{0, 0}, {10, 100}});
  fx().set_double("grainClusterSize", 0.75);
  fx().set_bool("grainIsClustered", false);
  const State s = tool.context->update_state(State{}, render_at(3));
  EXPECT_FLOAT_EQ(s.grain_options.shadows.value, 30.0f);
  EXPECT_FLOAT_EQ(s.grain_options.cluster_size, 0.75f);
  EXPECT_FALSE(s.grain_options.is_clustered);
}

TEST_F(GrainContextTest, TheSwitchIsReadAtTheRenderTimeAndDisableAllTurnsItOff) {
  // The switch holds its last key: on at time 2, off from time 5 on. A render has to use its own
  // time and not a value cached at creation.
  fx().set_keys("grainEnabled", {{0, 1}, {5, 0}});
  EXPECT_TRUE(tool.context->update_state(State{}, render_at(2)).grain_options.enabled);
  EXPECT_FALSE(tool.context->update_state(State{}, render_at(6)).grain_options.enabled);

  // Switched on again first, so that finding it off afterwards can only be the work of
  // disable_all.
  fx().set_bool("grainEnabled", true);
  const State s = tool.context->disable_all(State{}, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.grain_options.enabled);
  EXPECT_FALSE(fx().get_bool("grainEnabled"));
}

TEST_F(GrainContextTest, DescribeDeclaresTheToolWithTheDefaultStatesValues) {
  const auto& d = tool.described->effect;
  EXPECT_EQ(d.param_names(),
            (std::vector<std::string>{"main_page", "grainGroup", kSelector, "grainSizeScale", "grainAmount",
                                      "grainResolutionFactor", "grainShadows", "grainMidtones", "grainHighlights",
                                      "grainColorAmount", "grainResolutionType", "grainTypeGenerator",
                                      "grainClusterSize", "grainIsClustered", "grainEnabled"}));
  const auto& resolution = d.params.find("grainResolutionFactor")->props;
  EXPECT_DOUBLE_EQ(resolution.get_double(kOfxParamPropMin), 0);
  EXPECT_DOUBLE_EQ(resolution.get_double(kOfxParamPropMax), 100);
  // The descriptor declares 75 from the default State, while a new instance shows the 16 of its
  // preset.
  EXPECT_DOUBLE_EQ(resolution.get_double(kOfxParamPropDefault), 75);
  const auto& size = d.params.find("grainSizeScale")->props;
  EXPECT_DOUBLE_EQ(size.get_double(kOfxParamPropMax), 48);
  EXPECT_DOUBLE_EQ(size.get_double(kOfxParamPropIncrement), 0.01);
  const auto& generator = d.params.find("grainTypeGenerator")->props;
  EXPECT_EQ(generator.get_strings(kOfxParamPropChoiceOption), (std::vector<std::string>{"Analogue", "Noise"}));
  EXPECT_EQ(generator.get_string(kOfxParamPropHint), "Generator Mode\nAnalogue: Analogue Grain\nNoise: Noise Grain");
  // The generator choice is saved with the project but cannot be animated, so one setting applies
  // to the whole clip.
  EXPECT_EQ(generator.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(generator.get_int(kOfxParamPropAnimates), 0);
  EXPECT_EQ(d.params.find("grainGroup")->props.get_int(kOfxParamPropSecret), 0);
  EXPECT_EQ(d.params.find("grainGroup")->props.get_string(kOfxPropLongLabel), "Film Grain Emulation");
  EXPECT_EQ(d.params.find("grainIsClustered")->props.get_int(kOfxParamPropSecret), 1);
  // On with the shipped default-enabled mask, unlike the gate weave and vignette switches.
  EXPECT_EQ(d.params.find("grainEnabled")->props.get_int(kOfxParamPropDefault), 1);
}

}  // namespace
}  // namespace lumivane::ofx::testing
