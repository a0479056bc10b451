#pragma once
// The tools whose settings come from shipped presets unless the user picks "Custom" (gate weave,
// grain, halation), as their tests drive them: the presets each test process ships for the tool,
// the tool's selector and the parameters a preset controls, and what a user does with them.

#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/gate_weave_context.hpp>
#include <lumivane/ofx/contexts/grain_context.hpp>
#include <lumivane/ofx/contexts/halation_context.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivane::ofx::testing {

// What each tool's tests know of it. The presets are written before the tool's first context of
// the process is made (the contexts read them once per process), the same for every test.
template <class Context>
struct Presets;

template <>
struct Presets<GateWeaveContext> {
  static constexpr const char* kSelector = "gateWeaveProfileSelector";
  static inline const std::vector<std::string> kControlled{"gateWeaveKeepSize", "gateWeavePeriod",
                                                           "gateWeaveOffset_x", "gateWeaveOffset_y",
                                                           "gateWeaveRotate"};
  // Applied over a preset, so always shown and never stripped of its keys.
  static constexpr const char* kOverPreset = "gateWeaveImpact";
  static constexpr const char* kOtherPreset = "shaky";

  static states::GateWeave weave(float base) {
    states::GateWeave w;
    w.auto_zoom = false;
    w.period = static_cast<std::int32_t>(base);
    w.length = 48;
    // Motion the curves could have written: a preset's motion is held to what they can write.
    w.scale = 0.97f;
    w.angle = 0.005f;
    w.translate_curve_x.impact = {base + 1, 0, 100, 0, 0.005f};
    w.translate_curve_y.impact.value = base + 2;
    w.rotate.impact.value = base + 3;
    w.impact.value = base + 4;
    return w;
  }
  static void write() {
    // No default id: the first preset with an id and a name is the default.
    write_profile_index<GateWeaveContext::Profiles>(
        -1, "", {{"", "nameless", weave(90)}, {"Steady", "steady", weave(10)}, {"Shaky", "shaky", weave(40)}});
  }
};

template <>
struct Presets<GrainContext> {
  static constexpr const char* kSelector = "grainProfileSelector";
  static inline const std::vector<std::string> kControlled{"grainResolutionFactor", "grainSizeScale",
                                                           "grainShadows",          "grainMidtones",
                                                           "grainHighlights",       "grainColorAmount",
                                                           "grainResolutionType",   "grainTypeGenerator"};
  static constexpr const char* kOverPreset = "grainAmount";
  static constexpr const char* kOtherPreset = "coarse";

  static states::Grain grain(float base) {
    states::Grain g;
    g.enabled = false;
    g.canvas_size = {4000, 3000};
    g.scale.value = base / 10;
    g.amount.value = base + 1;
    g.shadows.value = base + 2;
    g.midtones.value = base + 3;
    g.highlights.value = base + 4;
    g.color.value = base + 5;
    g.resolution_factor.value = base + 6;
    g.cluster_size = 2.5f;
    g.rotation = 3;
    g.is_colored = false;
    g.is_clustered = false;
    g.resolution_type = 1;
    g.type = 1;
    return g;
  }
  static void write() {
    write_profile_index<GrainContext::Profiles>(-1, "fine", {{"Coarse", "coarse", grain(40)}, {"Fine", "fine", grain(10)}});
  }
};

template <>
struct Presets<HalationContext> {
  static constexpr const char* kSelector = "halationProfileSelector";
  static constexpr const char* kLow = "halationExposureThresholdLow";
  static constexpr const char* kHigh = "halationExposureThresholdHigh";
  static inline const std::vector<std::string> kControlled{kLow,
                                                           kHigh,
                                                           "halationDiffusion",
                                                           "halationHue",
                                                           "halationEdgeBlending",
                                                           "halationSaveLights",
                                                           "halationOpacity",
                                                           "halationDefringe"};
  static constexpr const char* kOverPreset = "halationPower";
  static constexpr const char* kOtherPreset = "strong";

  static states::Halation look(float base) {
    states::Halation h;
    h.enabled = true;
    h.basic_size = 2160;
    h.mask_view = {true, 0.25f};
    h.exposure.threshold.value = base;
    h.exposure.low.value = base + 1;
    h.exposure.high.value = base + 2;
    h.local_diffusion.value = base + 3;
    h.hue.value = base + 4;
    h.power.value = base + 5;
    h.smoothness.value = base + 6;
    h.blue_compensation.value = base + 7;
    h.global_diffusion.value = base + 8;
    h.opacity.value = base + 9;
    return h;
  }
  static void write() {
    // No default id; items without an id or a name are never offered.
    write_profile_index<HalationContext::Profiles>(-1, "",
                                                   {{"No Id", "", look(70)},
                                                    {"Warm", "warm", look(10)},
                                                    {"", "unnamed", look(80)},
                                                    {"Strong", "strong", look(40)}});
  }
};

// One instance of the tool with its presets shipped.
template <class Context>
class PresetToolTest : public ::testing::Test {
 protected:
  using Traits = Presets<Context>;

  void SetUp() override {
    Traits::write();
    make();
  }
  void make(std::uint32_t tools_mask = kShippedToolsMask | Context::kToolBit) {
    tool = make_tool<Context>(tools_mask);
  }
  FakeEffect& fx() { return tool.fake(); }
  // Not shown to the user.
  bool hidden(const std::string& name) {
    const auto& props = fx().param(name).props;
    return props.has(kOfxParamPropSecret) && props.get_int(kOfxParamPropSecret) == 1;
  }
  // The user picks an option of the tool's selector.
  void choose(const std::string& id) {
    fx().set_text(Traits::kSelector, id);
    tool.context->changed_param(State{}, user_edit(), Traits::kSelector);
  }

  testing::Tool<Context> tool;
};

}  // namespace lumivane::ofx::testing
