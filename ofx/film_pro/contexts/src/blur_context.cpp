/*
 * Maps three per-channel blur radii and the Gang, Enabled and Legacy switches onto the State's
 * blur record. Ganging happens only while the user edits: changed_param copies the edited radius
 * to the other two parameters, so update_state can read all three as they stand and needs no gang
 * logic of its own.
 */
#include <lumivane/ofx/contexts/blur_context.hpp>

#include <lumivane/ofx/contexts/film_expand_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kEnabled = "blurEnabled";
constexpr const char* kLegacy = "blurLegacy";
constexpr const char* kGang = "blurGang";

// The row order is shared with changed_param, which uses one index for the row's name, its
// parameter and its value.
const std::array<SliderSpec, 3> kRadii{{
    {"blurRRadius", "Red Radius", "Apply Blur Red Channel", 1.0, [](State& s) { return slider_field(s.blur.red_radius); }},
    {"blurGRadius", "Green Radius", "Apply Blur Green Channel", 1.0,
     [](State& s) { return slider_field(s.blur.green_radius); }},
    {"blurBRadius", "Blue Radius", "Apply Blur Blue Channel", 1.0,
     [](State& s) { return slider_field(s.blur.blue_radius); }},
}};

}  // namespace

BlurContext::BlurContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                         std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      enabled_(fetch_param<support::BooleanParam>(effect, kEnabled)),
      legacy_(fetch_param<support::BooleanParam>(effect, kLegacy)),
      gang_(fetch_param<support::BooleanParam>(effect, kGang)),
      radii_(effect, kRadii) {}

// With the film expand tool in the build the blur gets a group of its own; without it, the blur
// declares its group under the film expand tool's identifier.
std::string BlurContext::group_identifier() const {
  return (tools_mask() & FilmExpandContext::kToolBit) ? "blurChannelsGroup" : FilmExpandContext::kGroup;
}

void BlurContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                           support::Context) {
  const State& defaults = default_state();
  auto group = define_tool_group(desc, group_identifier(), "Blur", "Blur", true);
  define_sliders(desc, page, group, kRadii, defaults);
  define_switch_param(desc, kGang, "Gang", page, group, defaults.blur.gang);
  // Unlike the other tools the whole mask is compared: only a build that switches on nothing but
  // the blur starts with it on.
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      default_enabled_mask() == kToolBit || defaults.blur.enabled);
  define_switch_param(desc, kLegacy, "Legacy", page, group, defaults.blur.legacy);
}

// Ganging needs a user edit, all three radii present and Gang on; otherwise the call goes straight
// to the base class.
State BlurContext::changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // Only a user's edit propagates; the values set here come back as plug-in edits and stop.
  if (args.reason != support::ChangeReason::user_edit || !gang_ || !radii_[0] || !radii_[1] || !radii_[2] ||
      !gang_->value())
    return EffectContext::changed_param(std::move(state), args, name);
  std::array<double, 3> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = radii_[i]->value_at(args.time);
  // Radii that already agree need no writes, so no further parameter changes are raised.
  if (values[0] == values[1] && values[1] == values[2])
    return EffectContext::changed_param(std::move(state), args, name);
  // Finds the edited radius by name and copies its value to the others. With radii of 1, 1 and 1,
  // setting red to 2.5 gives values {2.5, 1, 1}; row 0 matches, so green and blue are set to 2.5.
  // Switching Gang on matches no row, so differing radii stay apart until one of them is next
  // edited.
  for (std::size_t edited = 0; edited < kRadii.size(); ++edited) {
    if (name != kRadii[edited].name) continue;
    for (std::size_t i = 0; i < kRadii.size(); ++i)
      if (i != edited) radii_[i]->set_value(values[edited]);
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

// A missing switch leaves its field as it came in. The switches are read without a time, since
// define_switch_param declares them as not animating, while the radii are read at the render time.
State BlurContext::update_state(State state, const support::RenderArguments& args) {
  if (gang_) state.blur.gang = gang_->value();
  if (enabled_) state.blur.enabled = enabled_->value();
  if (legacy_) state.blur.legacy = legacy_->value();
  radii_.read_into(state, args.time);
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
