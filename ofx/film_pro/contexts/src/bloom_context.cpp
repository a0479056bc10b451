/*
 * Maps the bloom parameters onto the bloom_options record of the State. One slider table serves
 * all stages: describe declares a parameter per row, the constructor fetches the same rows from
 * the instance, and update_state writes them into the record they point at. At render the record
 * comes either from the sliders or from the chosen profile, and Amplify, Mask Mode and Enabled are
 * laid over a profile afterwards.
 */
#include <lumivane/ofx/contexts/bloom_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kSelector = "bloomProfileSelector";
constexpr const char* kMaskMode = "bloomMaskMode";
constexpr const char* kEnabled = "bloomCorrectionEnabled";
// Index of the Amplify row in kSliders, counted from 0. The constructor and update_state both find
// the slider by this position, so inserting or moving a row above it means changing the number
// too.
constexpr std::size_t kAmplify = 4;

// In describe order. Amplify stays visible and applies over a profile: it is the one slider a
// profile does not control.
const std::array<SliderSpec, 8> kSliders{{
    {"bloomHighlightsThreshold", "Highlights", "Apply Highlights Threshold", 1,
     [](State& s) {
       // The slider drives only the upper threshold, and its range comes from the thresholds
       // record that holds it, so the field is put together by hand.
       auto& t = s.bloom_options.bloom.thresholds;
       return SliderField{&t.upper_value, t.min, t.max};
     }},
    {"bloomFalloff", "Source Limiter", "Apply Source Limiter Level", 1,
     [](State& s) { return slider_field(s.bloom_options.falloff); }},
    {"bloomDetails", "Details", "Apply Details Filter", 1,
     [](State& s) { return slider_field(s.bloom_options.edges_mask.details_radius); }},
    {"bloomDiffusionDepth", "Diffusion", "Apply Diffusion Depth", 1,
     [](State& s) { return slider_field(s.bloom_options.bloom.diffusion_amount); }},
    {"bloomAmplifyBrightness", "Amplify", "Apply Amplify Emitter Brightness", 1,
     [](State& s) { return slider_field(s.bloom_options.bloom.brightness_amplify); }},
    {"bloomLightsMaskLevel", "Save Lights", "Apply Save Lights Level", 1,
     [](State& s) { return slider_field(s.bloom_options.lights_mask_level); }},
    {"bloomSaturation", "Saturation", "Apply Bloom Saturation Level", 1,
     [](State& s) { return slider_field(s.bloom_options.saturation); }},
    {"bloomImpact", "Impact", "Apply Bloom Impact", 1,
     [](State& s) { return slider_field(s.bloom_options.impact); }},
}};

}  // namespace

BloomContext::BloomContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : ProfiledToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled, kSelector),
      sliders_(effect, kSliders),
      mask_mode_(fetch_param<support::BooleanParam>(effect, kMaskMode)) {
  // Without an instance there are no parameters to collect or fill.
  if (!effect) return;
  for (std::size_t i = 0; i < kSliders.size(); ++i)
    if (i != kAmplify && sliders_[i]) preset_controlled_.push_back(sliders_[i]);
  // Mask Mode is greyed out exactly while bloom is off.
  if (enabled_ && mask_mode_) mask_mode_->set_enabled(enabled_->value());
  // Has to come last: it hides or shows what preset_controlled_ holds by now, and it calls the
  // virtual apply_profile, which reaches this class's version only once the base constructors are
  // done.
  take_default_profile();
}

void BloomContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                            support::Context) {
  const State& defaults = default_state();
  auto group = define_tool_group(desc, "bloomGroup", "Bloom", "Bloom", std::nullopt);
  define_profile_selector(desc, kSelector, "Choose Bloom Profile", page, group);
  define_sliders(desc, page, group, kSliders, defaults);
  define_switch_param(desc, kMaskMode, "Mask Mode", page, group, defaults.bloom_options.mask_view.mode);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, defaults.bloom_options.enabled));
}

// Called with as_defaults true while the selector is being filled, and with false when the user
// picks a profile.
void BloomContext::apply_profile(const states::Bloom& profile, bool as_defaults) const {
  sliders_.take_profile<&State::bloom_options>(profile, as_defaults);
}

State BloomContext::changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // Disable All's change of the switch greys out Mask Mode here too.
  if (mask_mode_ && name == kEnabled) {
    // A missing Enabled switch counts as off, as it does in update_state.
    const bool on = enabled_ && enabled_->value_at(args.time);
    state.bloom_options.enabled = on;
    mask_mode_->set_enabled(on);
  }
  return ProfiledToolContext::changed_param(std::move(state), args, name);
}

State BloomContext::update_state(State state, const support::RenderArguments& args) {
  // Saved first because taking a profile below replaces the whole record, this flag included.
  const bool include = state.bloom_options.include;
  // There are three outcomes: "Custom" reads every slider, a found profile replaces the record,
  // and a profile that cannot be found leaves the record as it came in.
  if (selector_.is_custom()) {
    sliders_.read_into(state, args.time);
  } else if (const states::Bloom* profile = selector_.render_profile()) {
    state.bloom_options = *profile;
    sliders_.take_within_ranges(state);
    // Amplify is read after the profile is copied and ranged, so the user's value wins over the
    // one the profile carries.
    if (auto* amplify = sliders_[kAmplify])
      state.bloom_options.bloom.brightness_amplify.value = static_cast<float>(amplify->value_at(args.time));
  }
  // Set after the copy, so that the profile's own enabled flag cannot switch the tool on or off.
  state.bloom_options.enabled = enabled_ && enabled_->value_at(args.time);
  if (mask_mode_) state.bloom_options.mask_view.mode = mask_mode_->value_at(args.time);
  // A profile carries an include flag of its own; the instance's stays.
  state.bloom_options.include = include;
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
