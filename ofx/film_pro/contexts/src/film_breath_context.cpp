/*
 * Fills the film breath section of the State from host controls or from a stored profile. The
 * constructor gathers the controls that a profile governs and then takes the default profile. On a
 * render, update_state either reads the controls (custom selection) or copies the profile and fits
 * it to the controls' ranges; the impact slider and the enabled switch count in both cases.
 */
#include <lumivane/ofx/contexts/film_breath_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kSelector = "filmBreathProfileSelector";
constexpr const char* kPeriod = "filmBreathPeriod";
constexpr const char* kEnabled = "filmBreathEnabled";
constexpr int kPeriodMin = 1;
constexpr int kPeriodMax = 120;
// Position of the impact row in kSliders. The constructor and update_state single the slider out
// by it, so it has to move with the row.
constexpr std::size_t kImpact = 3;

// In describe order. Impact stays visible and applies over a profile.
const std::array<SliderSpec, 4> kSliders{{
    {"filmBreathExposure", "Exposure", "Exposure Breath", 1,
     [](State& s) { return slider_field(s.film_breath.exposure.impact); }},
    {"filmBreathContrast", "Tonal Contrast", "Tonal Contrast Breath", 1,
     [](State& s) { return slider_field(s.film_breath.contrast.impact); }},
    {"filmBreathColor", "Color", "Color Breath", 1, [](State& s) { return slider_field(s.film_breath.color.impact); }},
    {"filmBreathImpact", "Impact", "Total Impact Breath", 1,
     [](State& s) { return slider_field(s.film_breath.impact); }},
}};

}  // namespace

FilmBreathContext::FilmBreathContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                     std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : ProfiledToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled, kSelector),
      period_(fetch_param<support::IntParam>(effect, kPeriod)),
      sliders_(effect, kSliders) {
  // Without an instance there are no controls to collect or to give defaults.
  if (!effect) return;
  if (period_) preset_controlled_.push_back(period_.get());
  for (std::size_t i = 0; i < kSliders.size(); ++i)
    if (i != kImpact && sliders_[i]) preset_controlled_.push_back(sliders_[i]);
  // Comes last, when the handles and the list of controlled parameters are complete.
  take_default_profile();
}

void FilmBreathContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                 support::Context) {
  const State& defaults = default_state();
  auto group = define_tool_group(desc, "filmBreath", "Film Breath", "Film Breath", std::nullopt);
  define_profile_selector(desc, kSelector, "Choose Film Breath profile", page, group);
  define_int_param(desc, kPeriod, "Period", "Breath Duration In Frames", page, &group, defaults.film_breath.period,
                   kPeriodMin, kPeriodMax, true);
  define_sliders(desc, page, group, kSliders, defaults);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, defaults.film_breath.enabled));
}

// With as_defaults the profile changes what the controls reset to, otherwise their present values.
// The period is handled apart because it is an integer parameter and so has no row in the slider
// table.
void FilmBreathContext::apply_profile(const states::FilmBreath& profile, bool as_defaults) const {
  if (period_) {
    const int period = value_for(*period_, profile.period);
    as_defaults ? set_default(*period_, period) : period_->set_value(period);
  }
  sliders_.take_profile<&State::film_breath>(profile, as_defaults);
}

// When the selection is not custom and no profile can be had, the incoming breath values stay,
// apart from the enabled flag.
State FilmBreathContext::update_state(State state, const support::RenderArguments& args) {
  states::FilmBreath& breath = state.film_breath;
  if (selector_.is_custom()) {
    if (period_) breath.period = period_->value_at(args.time);
    sliders_.read_into(state, args.time);
  } else if (const states::FilmBreath* profile = selector_.render_profile()) {
    // Copied field by field, so that enabled is not taken from the profile. The length has no
    // control, which makes the profile its only source here.
    breath.period = profile->period;
    breath.length = profile->length;
    breath.exposure = profile->exposure;
    breath.contrast = profile->contrast;
    breath.color = profile->color;
    breath.impact = profile->impact;
    // Works on the values just placed in the State, so it has to follow the copy.
    take_within_range(period_.get(), breath.period);
    sliders_.take_within_ranges(state);
    // Read after the copy so that the slider wins: a profile impact of 80 with the slider at 50
    // renders with 50.
    if (auto* impact = sliders_[kImpact]) breath.impact.value = static_cast<float>(impact->value_at(args.time));
  }
  // A missing switch counts as off.
  breath.enabled = enabled_ && enabled_->value();
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
