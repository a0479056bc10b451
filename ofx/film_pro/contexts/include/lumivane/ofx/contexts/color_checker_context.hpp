#pragma once
// The colour-checker tool: a chart choice and its Enabled switch, written into the State's
// color_checker record at every render.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class ColorCheckerContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::color_checker);

  ColorCheckerContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                      std::shared_ptr<UserContainer> user, support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  std::unique_ptr<support::ChoiceParam> chart_;
  std::unique_ptr<support::BooleanParam> enabled_;
};

}  // namespace lumivane::ofx
