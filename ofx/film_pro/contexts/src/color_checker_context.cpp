/*
 * Offers a choice of colour checker charts and an Enabled switch, and copies both into the State's
 * color_checker record at each render. It handles no parameter changes and keeps nothing between
 * renders beyond the two fetched parameters.
 */
#include <lumivane/ofx/contexts/color_checker_context.hpp>

#include <lumivane/state/settings.hpp>

namespace lumivane::ofx {
namespace {

constexpr const char* kChart = "cc_Selector";
constexpr const char* kEnabled = "cc_Enabled";

}  // namespace

ColorCheckerContext::ColorCheckerContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                         std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      chart_(fetch_param<support::ChoiceParam>(effect, kChart)),
      enabled_(fetch_param<support::BooleanParam>(effect, kEnabled)) {}

void ColorCheckerContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                   support::Context) {
  auto group = define_tool_group(desc, "cc_Group", "Color Checker Generator", "Color Checker Group", true);
  auto chart = define_choice_param(desc, kChart, "CC Type", "CC Type", page, &group);
  chart.set_evaluate_on_change(true);
  chart.set_animates(false);
  // The choice's value is the position of the option, and update_state stores that number as the
  // chart, so the order of chart_captions decides which chart a number selects.
  for (const auto& caption : chart_captions) chart.append_option(caption, caption);
  // The default-enabled mask is not consulted for this tool.
  define_switch_param(desc, kEnabled, "Enabled", page, group, default_state().color_checker.enabled);
}

State ColorCheckerContext::update_state(State state, const support::RenderArguments& args) {
  // Without the parameter the chart falls back to index 0, whereas a missing Enabled switch leaves
  // the incoming flag untouched.
  state.color_checker.chart = chart_ ? chart_->value_at(args.time) : 0;
  if (enabled_) state.color_checker.enabled = enabled_->value();
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
