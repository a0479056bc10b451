#pragma once
// The monitoring aids: false colours and clipping indication, at most one of them on, written
// into the enabled flags of the State's output.false_colors and output.clipping_colors.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class MonitorColorsContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::monitor_colors);

  MonitorColorsContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                       std::shared_ptr<UserContainer> user, support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  std::unique_ptr<support::BooleanParam> false_colors_;
  std::unique_ptr<support::BooleanParam> clipping_colors_;
};

}  // namespace lumivane::ofx
