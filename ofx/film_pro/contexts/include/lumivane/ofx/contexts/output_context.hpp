#pragma once
// The output tool: the total impact of the film look, written into the opacity of the State's
// output record, by which the output blend mixes the processed over the source picture.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class OutputContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::output);

  OutputContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  // "Disable All Tools" leaves the total impact alone: the inherited disable_all is kept.
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  Sliders impact_;
};

}  // namespace lumivane::ofx
