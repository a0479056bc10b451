#pragma once
// The film breath tool: the timing and strengths of the frame-to-frame fluctuation, or a film
// breath profile, written into the State's film_breath record at every render.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class FilmBreathContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_breath);
  using Profiles = states::detail::FilmBreathProfileList;

  FilmBreathContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                    std::shared_ptr<UserContainer> user, support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void update_param_visibility() const;

  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::IntParam> period_;
  Sliders sliders_;
  ToolProfileSelector<Profiles> selector_;
  std::vector<support::Param*> preset_controlled_;
};

}  // namespace lumivane::ofx
