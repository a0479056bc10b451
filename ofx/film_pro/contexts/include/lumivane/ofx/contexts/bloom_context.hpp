#pragma once
// The bloom tool: its sliders or a bloom profile, written into the State's bloom record at every
// render.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class BloomContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::bloom);
  using Profiles = states::detail::BloomProfileList;

  BloomContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
               support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void update_param_visibility() const;

  Sliders sliders_;
  std::unique_ptr<support::BooleanParam> mask_mode_;
  std::unique_ptr<support::BooleanParam> enabled_;
  ToolProfileSelector<Profiles> selector_;
  std::vector<support::Param*> preset_controlled_;
};

}  // namespace lumivane::ofx
