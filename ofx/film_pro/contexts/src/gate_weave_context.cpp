/*
 * Feeds the gate weave settings of the State either from the tool's own controls or from a stored
 * preset, as the profile selector decides. describe declares the controls and the constructor
 * fetches them, listing those that a preset governs. For a render, update_state takes all values
 * from the controls in custom mode, or copies the preset and keeps just the total impact and the
 * switch from the user. apply_profile works in the opposite direction and writes a preset's values
 * into the controls.
 */
#include <lumivane/ofx/contexts/gate_weave_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "gateWeave";
constexpr const char* kSelector = "gateWeaveProfileSelector";
constexpr const char* kPeriod = "gateWeavePeriod";
constexpr const char* kAutoZoom = "gateWeaveKeepSize";
constexpr const char* kEnabled = "gateWeaveEnabled";
// Position of the total impact in kSliders. Reordering the table means changing this index and the
// indexes 0 to 2 used in the constructor.
constexpr std::size_t kImpact = 3;

// In declaration order; the last, the total impact, is not controlled by a preset.
const std::array<SliderSpec, 4> kSliders{{
    {"gateWeaveOffset_x", "Translation X", "Horizontal translation Gate Weave Impact", 1.0,
     [](State& s) { return slider_field(s.gate_weave.translate_curve_x.impact); }},
    {"gateWeaveOffset_y", "Translation Y", "Vertical translation Gate Weave Impact", 1.0,
     [](State& s) { return slider_field(s.gate_weave.translate_curve_y.impact); }},
    {"gateWeaveRotate", "Rotation", "Rotation Gate Weave Impact", 1.0,
     [](State& s) { return slider_field(s.gate_weave.rotate.impact); }},
    {"gateWeaveImpact", "Impact", "Total Impact Gate Weave", 1.0,
     [](State& s) { return slider_field(s.gate_weave.impact); }},
}};

}  // namespace

GateWeaveContext::GateWeaveContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                   std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : ProfiledToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled, kSelector),
      auto_zoom_(fetch_param<support::BooleanParam>(effect, kAutoZoom)),
      period_(fetch_param<support::IntParam>(effect, kPeriod)),
      sliders_(effect, kSliders) {
  // Without an effect there are no parameters to collect, and the default profile is not taken.
  if (!effect) return;
  // The handles have different types, so each is cast to the common base to fit one list. Slider
  // 3, the total impact, is left out because it stays in the user's hands under a preset.
  for (support::Param* p : {static_cast<support::Param*>(auto_zoom_.get()), static_cast<support::Param*>(period_.get()),
                            static_cast<support::Param*>(sliders_[0]), static_cast<support::Param*>(sliders_[1]),
                            static_cast<support::Param*>(sliders_[2])})
    if (p) preset_controlled_.push_back(p);
  take_default_profile();
}

void GateWeaveContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                support::Context) {
  const State& defaults = default_state();
  const auto& weave = defaults.gate_weave;
  auto group = define_tool_group(desc, kGroup, "Gate Weave", "Gate Weave", std::nullopt);
  define_profile_selector(desc, kSelector, "Choose Gate Weave profile", page, group);
  define_int_param(desc, kPeriod, "Period", "Gate Weave Duration In Frames", page, &group, weave.period, 1, 120, true);
  define_sliders(desc, page, group, kSliders, defaults);
  define_switch_param(desc, kAutoZoom, {"Auto Zoom", "Zoom and Keep Source Size", "Zoom and Keep Source Size"}, page,
                      group, weave.auto_zoom);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, weave.enabled));
}

// If the selector is not custom and has no profile to give, neither branch runs and the weave
// values stay as they came in; just the switch is still applied.
State GateWeaveContext::update_state(State state, const support::RenderArguments& args) {
  const double t = args.time;
  // Copying a preset replaces the whole struct, include flag too, so the flag is saved here and
  // put back after the branches.
  const bool include = state.gate_weave.include;
  if (selector_.is_custom()) {
    state.gate_weave.auto_zoom = auto_zoom_ && auto_zoom_->value();
    if (period_) state.gate_weave.period = period_->value_at(t);
    sliders_.read_into(state, t);
  } else if (const states::GateWeave* profile = selector_.render_profile()) {
    state.gate_weave = *profile;
    take_within_range(period_.get(), state.gate_weave.period);
    sliders_.take_within_ranges(state);
    // The user's total impact overrides the copied one: with 40 in the preset and the slider at
    // 70, the render gets 70. It must follow the copy, or the copy would undo it.
    if (auto* impact = sliders_[kImpact]) state.gate_weave.impact.value = static_cast<float>(impact->value_at(t));
  }
  // Set after the branches so that a preset cannot switch the tool on or off. A missing switch
  // counts as off.
  state.gate_weave.enabled = enabled_ && enabled_->value();
  state.gate_weave.include = include;
  return EffectContext::update_state(std::move(state), args);
}

// With as_defaults the preset becomes what the controls reset to; without it, it becomes their
// current value. Missing controls are skipped.
void GateWeaveContext::apply_profile(const states::GateWeave& profile, bool as_defaults) const {
  if (auto_zoom_) as_defaults ? set_default(*auto_zoom_, profile.auto_zoom) : auto_zoom_->set_value(profile.auto_zoom);
  if (period_) {
    const int period = value_for(*period_, profile.period);
    as_defaults ? set_default(*period_, period) : period_->set_value(period);
  }
  // The slider table's accessors work on a whole State, so the member pointer tells take_profile
  // which part of it this profile stands for.
  sliders_.take_profile<&State::gate_weave>(profile, as_defaults);
}

}  // namespace lumivane::ofx
