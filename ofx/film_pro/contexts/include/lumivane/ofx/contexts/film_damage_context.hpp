#pragma once
// The film damage tool: one set of parameters per damage type of the built-in patch repository
// (dust, hairs, scratches) and the global damage parameters, or a damage profile, written into
// the State's film_damage record at every render.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

#include <map>

namespace lumivane::ofx {

// The damage types in repository order, as the patch repository defines them.
std::vector<states::PatchState> repository_damage_types();

class FilmDamageContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_damage);
  using Profiles = states::detail::FilmDamageProfileList;

  struct DamageTypeParams {
    std::unique_ptr<support::IntParam> amount;
    std::unique_ptr<support::DoubleParam> scale;
    std::unique_ptr<support::DoubleParam> negative_balance;
    std::unique_ptr<support::DoubleParam> size_balance;
    std::unique_ptr<support::BooleanParam> enabled;
  };

  FilmDamageContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                    std::shared_ptr<UserContainer> user, support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void update_selectors();
  void update_param_visibility() const;

  std::unique_ptr<support::DoubleParam> total_amount_;
  std::unique_ptr<support::IntParam> period_;
  std::unique_ptr<support::BooleanParam> amount_jitter_;
  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::DoubleParam> opacity_;
  std::unique_ptr<support::DoubleParam> chromaticity_;
  ToolProfileSelector<Profiles> selector_;
  // By damage type name.
  std::map<std::string, DamageTypeParams> damage_type_params_;
};

}  // namespace lumivane::ofx
