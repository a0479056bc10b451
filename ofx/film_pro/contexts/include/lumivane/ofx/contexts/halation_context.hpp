#pragma once
// The halation tool: source limiter and background gain (kept in order), diffusion, hue,
// smoothness, blue compensation and impact, or a shipped halation preset, with Amplify, the mask
// preview and the Enabled switch applied over either.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class HalationContext
    : public ProfiledToolContext<&State::halation_options, states::detail::HalationProfileList> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::halation);
  // Builds without this bit hide the blue compensation.
  static constexpr std::uint32_t kBlueCompensationBit = bits(ToolBit::blue_compensation);

  // The blue compensation is hidden, fixed at 0 and left out when `hide_blue_compensation` is set.
  HalationContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                  support::ImageEffect* effect, bool hide_blue_compensation);
  // The flag as the tools mask gives it.
  HalationContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                  support::ImageEffect* effect)
      : HalationContext(tools_mask, default_enabled_mask, std::move(user), effect,
                        (tools_mask & kBlueCompensationBit) == 0) {}

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void apply_profile(const states::Halation& profile, bool as_defaults) const override;

  bool hide_blue_compensation_;
  Sliders sliders_;
  std::unique_ptr<support::BooleanParam> mask_mode_;
};

}  // namespace lumivane::ofx
