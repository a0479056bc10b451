#pragma once
// The gate weave tool: its period, translation and rotation amounts and auto zoom, or a shipped
// gate weave preset, with the total impact and the Enabled switch applied over either.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class GateWeaveContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::gate_weave);
  using Profiles = states::detail::GateWeaveProfileList;

  GateWeaveContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                   support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  // Sets the parameters to a preset's values, as defaults or as values.
  void apply_profile(const states::GateWeave& profile, bool as_defaults) const;

  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::BooleanParam> auto_zoom_;
  std::unique_ptr<support::IntParam> period_;
  Sliders sliders_;
  ToolProfileSelector<Profiles> selector_;
  std::vector<support::Param*> preset_controlled_;
};

}  // namespace lumivane::ofx
