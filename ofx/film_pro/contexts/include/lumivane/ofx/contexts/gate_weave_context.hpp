#pragma once
// The gate weave tool: its period, translation and rotation amounts and auto zoom, or a shipped
// gate weave preset, with the total impact and the Enabled switch applied over either.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class GateWeaveContext : public ProfiledToolContext<&State::gate_weave, states::detail::GateWeaveProfileList> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::gate_weave);

  GateWeaveContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                   support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void apply_profile(const states::GateWeave& profile, bool as_defaults) const override;

  std::unique_ptr<support::BooleanParam> auto_zoom_;
  std::unique_ptr<support::IntParam> period_;
  Sliders sliders_;
};

}  // namespace lumivane::ofx
