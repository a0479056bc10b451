// What every tool with shipped presets does with its selector (gate weave, grain, halation); each
// tool's own values are in its own test.
#include "preset_tool_fixture.hpp"

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

template <class Context>
using PresetTools = PresetToolTest<Context>;

using Tools = ::testing::Types<GateWeaveContext, GrainContext, HalationContext>;
// Each test below is built once for each listed tool and gets its names from that tool's Presets
// traits, so a tool added to the list needs such a specialization.
TYPED_TEST_SUITE(PresetTools, Tools);

TYPED_TEST(PresetTools, ANewInstanceHidesWhatItsPresetControlsAndShowsWhatAppliesOverIt) {
  using Traits = typename TestFixture::Traits;
  for (const auto& name : Traits::kControlled) EXPECT_TRUE(this->hidden(name)) << name;
  EXPECT_FALSE(this->hidden(Traits::kOverPreset));
}

TYPED_TEST(PresetTools, CustomShowsTheControlledParametersAndAPresetHidesThemAndDropsOnlyTheirKeys) {
  using Traits = typename TestFixture::Traits;
  this->choose("custom");
  for (const auto& name : Traits::kControlled) EXPECT_FALSE(this->hidden(name)) << name;
  // Keys on the parameter that applies over the presets would be lost if choosing a preset
  // stripped more than what it controls.
  this->fx().set_keys(Traits::kOverPreset, {{0, 1}, {10, 2}});
  this->choose(Traits::kOtherPreset);
  for (const auto& name : Traits::kControlled) {
    EXPECT_TRUE(this->hidden(name)) << name;
    // The count covers both choices, so exactly one means that the preset dropped the keys and
    // "custom" did not.
    EXPECT_EQ(this->fx().param(name).delete_keys_count, 1) << name;
  }
  EXPECT_EQ(this->fx().param(Traits::kOverPreset).delete_keys_count, 0);
}

TYPED_TEST(PresetTools, AChoiceTheUserDidNotMakeSetsNothing) {
  using Traits = typename TestFixture::Traits;
  this->fx().set_text(Traits::kSelector, Traits::kOtherPreset);
  this->tool.context->changed_param(State{}, plugin_edit(), Traits::kSelector);
  // Counting writes, rather than comparing values, also catches a write of the value already
  // there.
  for (const auto& name : Traits::kControlled) EXPECT_EQ(this->fx().param(name).set_count, 0) << name;
}

}  // namespace
}  // namespace lumivane::ofx::testing
