/*
 * Maps two sliders, a colour mode and a switch onto the State's expand section. The sliders and
 * the switch are sampled at the frame's time, whereas the mode is one choice for the whole clip
 * and is translated from its menu position into a State value. The impact has no control and is
 * always written as 1.
 */
#include <lumivane/ofx/contexts/film_expand_context.hpp>

#include <lumivane/state/settings.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kEnabled = "expandEnabled";
constexpr const char* kColorMode = "colorMode";

const std::array<SliderSpec, 2> kSliders{{
    {"blackPoint", "Black Point", "Apply black point correction", 1.0,
     [](State& s) { return slider_field(s.expand.blacks); }},
    {"whitePoint", "White Point", "Apply white point correction", 1.0,
     [](State& s) { return slider_field(s.expand.whites); }},
}};

}  // namespace

FilmExpandContext::FilmExpandContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                     std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : SwitchedToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled),
      sliders_(effect, kSliders),
      color_mode_(fetch_param<support::ChoiceParam>(effect, kColorMode)) {}

void FilmExpandContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                 support::Context) {
  const State& defaults = default_state();
  auto group = define_tool_group(desc, kGroup, "Expand", "Expand", std::nullopt);
  define_sliders(desc, page, group, kSliders, defaults);
  auto mode = define_choice_param(desc, kColorMode, "Color Mode", "Choose Expanding Color Mode", page, &group);
  mode.set_animates(false);
  // update_state uses the option's position to index expand_mode_values, so the captions must stay
  // in the order of that table.
  for (const auto& caption : expand_mode_captions) mode.append_option(caption, caption);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, defaults.expand.enabled));
}

State FilmExpandContext::update_state(State state, const support::RenderArguments& args) {
  sliders_.read_into(state, args.time);
  // Without the switch the State keeps its incoming flag.
  if (enabled_) state.expand.enabled = enabled_->value_at(args.time);
  // The mode is a setting of the clip, not of the frame: its current value applies at every time.
  const int index = color_mode_ ? color_mode_->value() : 0;
  // A negative index or one past the end selects entry 0, as does a missing control. The table
  // must therefore have at least one entry.
  const bool known = index >= 0 && index < static_cast<int>(expand_mode_values.size());
  state.expand.value.mode = expand_mode_values[known ? index : 0];
  // Written on each update, so an impact that arrives with the State does not carry through.
  state.expand.value.impact = 1.0f;
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
