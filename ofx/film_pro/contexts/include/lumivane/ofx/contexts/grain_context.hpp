#pragma once
// The film grain tool: size, amount, film resolution, tonal amounts, chroma, film type and
// generator mode, or a shipped grain preset with the amount and the Enabled switch on top; two
// clustering parameters stay hidden.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class GrainContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::grain);
  using Profiles = states::detail::GrainProfileList;

  GrainContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
               support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  // Sets the parameters a preset drives, and the amount, to its values, as defaults or values.
  void apply_profile(const states::Grain& profile, bool as_defaults) const;

  Sliders sliders_;
  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::DoubleParam> cluster_size_;
  std::unique_ptr<support::BooleanParam> clustered_;
  std::unique_ptr<support::ChoiceParam> film_type_;
  std::unique_ptr<support::ChoiceParam> generator_;
  ToolProfileSelector<Profiles> selector_;
  std::vector<support::Param*> preset_controlled_;
};

}  // namespace lumivane::ofx
