#pragma once
// The film (negative) profile tool: the choice among the profiles of the user's film store, the
// "Download Profiles" button shown while the store is empty, the push/pull correction, and in
// builds with the developer the four developer sliders with their own switch.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class FilmProfileContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_profile);
  static constexpr std::uint32_t kDeveloperBit = bits(ToolBit::developer);

  FilmProfileContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                     support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  // Rebuilds the profile list from the store, which the download program may have changed.
  State profiles_updated(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void update_profile_list(double time);

  std::unique_ptr<support::PushButtonParam> download_;
  std::unique_ptr<support::StrChoiceParam> profile_list_;
  std::unique_ptr<support::DoubleParam> push_pull_;
  std::unique_ptr<support::BooleanParam> enabled_;
  Sliders developer_;
  std::unique_ptr<support::BooleanParam> developer_enabled_;
  // Found once, the first time the store holds the default film profile; never cleared.
  std::string default_profile_id_;
};

}  // namespace lumivane::ofx
