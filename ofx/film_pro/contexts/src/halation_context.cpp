/*
 * Provides the halation settings for a render, taken from the sliders in custom mode or from a
 * stored preset otherwise. One slider table, indexed by the Slider enum, drives the declaration,
 * the reading and the applying of presets. The blue compensation slider can be hidden for a
 * context, and the methods that handle the sliders make an exception for it in that case.
 * changed_param keeps the two exposure limits in order and greys out Mask Mode with the tool's
 * switch while the user edits.
 */
#include <lumivane/ofx/contexts/halation_context.hpp>

#include <array>
#include <span>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "halationGroup";
constexpr const char* kSelector = "halationProfileSelector";
constexpr const char* kMaskMode = "halationMaskMode";
constexpr const char* kEnabled = "halationEnabled";

// The values are positions in kSliders, so both must be kept in the same order. describe also
// relies on it when it splits the table at kBlue.
enum Slider : std::size_t { kLow, kHigh, kSmoothness, kLocalDiffusion, kGlobalDiffusion, kPower, kHue, kBlue, kImpact };

// In declaration order.
const std::array<SliderSpec, 9> kSliders{{
    {"halationExposureThresholdLow", "Source Limiter", "Set Source Brightness Limiter", 1.0,
     [](State& s) { return slider_field(s.halation_options.exposure.low); }},
    {"halationExposureThresholdHigh", "Background Gain", "Set Background Gain Level", 1.0,
     [](State& s) { return slider_field(s.halation_options.exposure.high); }},
    {"halationEdgeBlending", "Smoothness", "Set Halation Smoothness", 1.0,
     [](State& s) { return slider_field(s.halation_options.smoothness); }},
    {"halationDiffusion", "Local Diffusion", "Apply Local Halation Diffusion", 1.0,
     [](State& s) { return slider_field(s.halation_options.local_diffusion); }},
    {"halationSaveLights", "Global Diffusion", "Apply Global Halation and Scattering", 1.0,
     [](State& s) { return slider_field(s.halation_options.global_diffusion); }},
    {"halationPower", "Amplify", "Apply Halation Amplify", 1.0,
     [](State& s) { return slider_field(s.halation_options.power); }},
    {"halationHue", "Hue", "Apply Halation Hue", 1.0, [](State& s) { return slider_field(s.halation_options.hue); }},
    {"halationDefringe", "Blue Comp.", "Set Blue Compensation under Halation", 1.0,
     [](State& s) { return slider_field(s.halation_options.blue_compensation); }},
    {"halationOpacity", "Impact", "Apply Halation Impact", 1.0,
     [](State& s) { return slider_field(s.halation_options.opacity); }},
}};

// The sliders a preset controls, in the order they have always been listed.
constexpr std::array<Slider, 8> kControlled{kLow,    kHigh, kLocalDiffusion, kHue, kSmoothness, kGlobalDiffusion,
                                            kImpact, kBlue};

}  // namespace

// hide_blue_compensation is stored before the body runs, because the loop there and the later
// methods consult it.
HalationContext::HalationContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                 std::shared_ptr<UserContainer> user, support::ImageEffect* effect,
                                 bool hide_blue_compensation)
    : ProfiledToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled, kSelector),
      hide_blue_compensation_(hide_blue_compensation),
      sliders_(effect, kSliders),
      mask_mode_(fetch_param<support::BooleanParam>(effect, kMaskMode)) {
  if (!effect) return;
  // Amplify is missing from kControlled, so it stays editable under a preset. The blue slider
  // drops out when hidden, as it is then not the user's to unlock.
  for (Slider i : kControlled)
    if (sliders_[i] && !(i == kBlue && hide_blue_compensation_)) preset_controlled_.push_back(sliders_[i]);
  // Mask Mode is greyed out exactly while halation is off.
  if (enabled_ && mask_mode_) mask_mode_->set_enabled(enabled_->value());
  take_default_profile();
}

void HalationContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                               support::Context) {
  // A copy, not a reference as in the other tools, because the blue compensation default may be
  // changed below for this context alone.
  State defaults = default_state();
  if (hide_blue_compensation_) defaults.halation_options.blue_compensation.value = 0.0f;
  const auto& halation = defaults.halation_options;
  auto group = define_tool_group(desc, kGroup, {"Halation", "Halation", "Processing Halation From Red Wave Components"},
                                 "Halation", std::nullopt);
  define_profile_selector(desc, kSelector, "Choose Halation Profile", page, group);
  const std::span<const SliderSpec> sliders(kSliders);
  // The table is declared in three parts so that the blue slider keeps its place but can be
  // hidden: first(kBlue) gives entries 0 to 6, blue is entry 7, and subspan(kBlue + 1) gives the
  // remaining entry 8.
  define_sliders(desc, page, group, sliders.first(kBlue), defaults);
  const auto& blue_spec = kSliders[kBlue];
  auto blue = define_double_param(desc, blue_spec.name, blue_spec.label, blue_spec.hint, page, &group,
                                  halation.blue_compensation.value, halation.blue_compensation.min,
                                  halation.blue_compensation.max, blue_spec.increment, true);
  // The parameter is still declared when hidden, with a default of 0 from the changed copy above.
  if (hide_blue_compensation_) blue.set_secret(true);
  define_sliders(desc, page, group, sliders.subspan(kBlue + 1), defaults);
  define_switch_param(desc, kMaskMode, "Mask Mode", page, group, halation.mask_view.mode);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, halation.enabled));
}

// Settles the links between controls first and then lets the base class handle the preset side of
// the edit.
State HalationContext::changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // The source limiter never exceeds the background gain: the edited one drags the other along.
  if (auto* low = sliders_[kLow], *high = sliders_[kHigh]; low && high) {
    const double low_value = low->value_at(args.time);
    const double high_value = high->value_at(args.time);
    // With limits 30 and 50, moving the low one to 60 sets the high one to 60; moving the high one
    // to 20 instead sets the low one to 20. Equal values pass the test, so a further notice for
    // the slider just dragged along changes nothing.
    if (low_value > high_value) {
      if (name == kSliders[kLow].name) high->set_value(low_value);
      if (name == kSliders[kHigh].name) low->set_value(high_value);
    }
  }
  if (mask_mode_ && name == kEnabled) {
    const bool on = enabled_ && enabled_->value_at(args.time);
    // The State is brought up to date at once rather than at the next render, and Mask Mode
    // follows the same value.
    state.halation_options.enabled = on;
    mask_mode_->set_enabled(on);
  }
  // Amplify takes the preset's value but keeps its keys.
  return ProfiledToolContext::changed_param(std::move(state), args, name);
}

// A preset copy replaces the whole halation record, so everything that stays with the user is
// written after it. With neither custom mode nor a profile, the slider values of the incoming
// State remain.
State HalationContext::update_state(State state, const support::RenderArguments& args) {
  const double t = args.time;
  auto& halation = state.halation_options;
  if (selector_.is_custom()) {
    // The sliders are read one by one so that a hidden blue slider can be passed over; its field
    // then keeps the value the State came in with.
    for (std::size_t i = 0; i < kSliders.size(); ++i)
      if (sliders_[i] && !(i == kBlue && hide_blue_compensation_))
        *kSliders[i].field(state).value = static_cast<float>(sliders_[i]->value_at(t));
  } else if (const states::Halation* profile = selector_.render_profile()) {
    halation = *profile;
    sliders_.take_within_ranges(state);
    // Amplify is the user's even under a preset, while the impact comes from the preset here,
    // unlike the total impact of gate weave.
    if (auto* power = sliders_[kPower]) halation.power.value = static_cast<float>(power->value_at(t));
  }
  // Mask view and switch come from the controls in both modes and count as off when their control
  // is missing.
  halation.mask_view.mode = mask_mode_ && mask_mode_->value_at(t);
  halation.enabled = enabled_ && enabled_->value_at(t);
  return EffectContext::update_state(std::move(state), args);
}

// Sets the sliders from the preset, as defaults or as current values. When the blue slider is
// hidden its index goes along as the one to leave out.
void HalationContext::apply_profile(const states::Halation& profile, bool as_defaults) const {
  sliders_.take_profile<&State::halation_options>(profile, as_defaults,
                                                   hide_blue_compensation_ ? std::optional(kBlue) : std::nullopt);
}

}  // namespace lumivane::ofx
