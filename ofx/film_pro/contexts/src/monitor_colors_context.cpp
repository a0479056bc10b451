/*
 * Offers two picture checks, false colours and a clipping display, and copies their switches into
 * the output part of the State at each render. Only one of them is meant to be on: changed_param
 * sees to that on the parameters after a user edit, and update_state copies the values as they
 * stand.
 */
#include <lumivane/ofx/contexts/monitor_colors_context.hpp>

namespace lumivane::ofx {
namespace {

constexpr const char* kFalseColors = "falseColorEnabled";
constexpr const char* kClippingColors = "clippingColorsEnabled";

}  // namespace

MonitorColorsContext::MonitorColorsContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                           std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      false_colors_(fetch_param<support::BooleanParam>(effect, kFalseColors)),
      clipping_colors_(fetch_param<support::BooleanParam>(effect, kClippingColors)) {}

void MonitorColorsContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                    support::Context) {
  // Compares the whole mask, so this is true only when the tool is the sole one enabled by
  // default; one more bit makes it false.
  auto group = define_tool_group(desc, "falseColorGroup", "Monitor", "Monitor Group",
                                 default_enabled_mask() == kToolBit);
  // Both aids start off whatever the masks and the default State say.
  define_switch_param(desc, kFalseColors, {"False Color IRE, 16 zones", "Check False Colors", "Check False Colors"},
                      page, group, false);
  define_switch_param(desc, kClippingColors, "Clipping Indication", page, group, false);
}

State MonitorColorsContext::disable_all(State state, const support::InstanceChangedArgs& args,
                                        const std::string& name) {
  // Cleared along with the State, since update_state copies the switches back at the next render.
  if (clipping_colors_) clipping_colors_->set_value(false);
  if (false_colors_) false_colors_->set_value(false);
  state.output.false_colors.enabled = false;
  state.output.clipping_colors.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

State MonitorColorsContext::changed_param(State state, const support::InstanceChangedArgs& args,
                                          const std::string& name) {
  // The two displays cannot show at once: turning one on by hand turns the other off.
  if (args.reason == support::ChangeReason::user_edit && false_colors_ && clipping_colors_) {
    // Writes only when the other switch is on. The resulting plug-in edit fails the reason test
    // above, so the two switches cannot keep flipping each other.
    if (name == kFalseColors && clipping_colors_->value())
      clipping_colors_->set_value(false);
    else if (name == kClippingColors && false_colors_->value())
      false_colors_->set_value(false);
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State MonitorColorsContext::update_state(State state, const support::RenderArguments& args) {
  // A missing switch leaves the State's flag as it came in.
  if (false_colors_) state.output.false_colors.enabled = false_colors_->value();
  if (clipping_colors_) state.output.clipping_colors.enabled = clipping_colors_->value();
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
