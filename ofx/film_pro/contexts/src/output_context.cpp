/*
 * Offers one slider for the overall strength of the film look and hands its value to the State's
 * output opacity at each render.
 */
#include <lumivane/ofx/contexts/output_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

// update_state refers to this row by its position, as impact_[0], so it has to stay first.
const std::array<SliderSpec, 1> kImpact{{
    {"outputImpact", "Total Impact", "Apply global film impact correction", 1.0,
     [](State& s) { return slider_field(s.output.opacity); }},
}};

}  // namespace

OutputContext::OutputContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                             std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect), impact_(effect, kImpact) {}

void OutputContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                             support::Context) {
  auto group = define_tool_group(desc, "outputGroup", "Output", "Output Group", false);
  define_sliders(desc, page, group, kImpact, default_state());
}

State OutputContext::update_state(State state, const support::RenderArguments& args) {
  // Without the parameter the look applies in full.
  if (!impact_[0]) state.output.opacity.value = state.output.opacity.max;
  impact_.read_into(state, args.time);
  // The State is moved into the base call, so the opacity has to be settled before this line.
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
