#pragma once
// The shapes the tool contexts share: a tool with one Enabled switch over its State record, and
// such a tool that also offers shipped profiles through a selector.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>
#include <lumivane/ofx/effect_context.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumivane::ofx {

// A tool whose Enabled switch `enabled` drives the `enabled` flag of its State record `record`;
// Disable All turns both off.
template <auto record>
class SwitchedToolContext : public EffectContext {
 public:
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override {
    if (enabled_) enabled_->set_value(false);
    (state.*record).enabled = false;
    return EffectContext::disable_all(std::move(state), args, name);
  }

 protected:
  SwitchedToolContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                      support::ImageEffect* effect, const char* enabled)
      : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
        enabled_(fetch_param<support::BooleanParam>(effect, enabled)) {}

  std::unique_ptr<support::BooleanParam> enabled_;
};

// A switched tool that also offers the profiles of List through the selector `selector`: the
// parameters in preset_controlled_ show only under "Custom", and choosing a profile gives them
// its values.
template <auto record, class List>
class ProfiledToolContext : public SwitchedToolContext<record> {
 public:
  using Profiles = List;

  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override {
    // The values a chosen profile sets come back as plug-in edits and stop here. "Custom" names
    // no profile: the parameters keep the last profile's values to start from.
    if (args.reason == support::ChangeReason::user_edit)
      selector_.on_user_edit(name, preset_controlled_,
                             [this](const RecordOf<record>& profile) { apply_profile(profile, false); });
    return EffectContext::changed_param(std::move(state), args, name);
  }

 protected:
  ProfiledToolContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                      std::shared_ptr<UserContainer> user, support::ImageEffect* effect, const char* enabled,
                      const char* selector)
      : SwitchedToolContext<record>(tools_mask, default_enabled_mask, std::move(user), effect, enabled),
        selector_(effect, selector) {}

  // Sets the parameters a profile drives to its values, as instance defaults or as values.
  virtual void apply_profile(const RecordOf<record>& profile, bool as_defaults) const = 0;

  // Once preset_controlled_ is complete: fills the selector, the default profile giving the
  // parameters their defaults, and shows the controlled parameters as the choice says.
  void take_default_profile() const {
    selector_.update_selectors([this](const RecordOf<record>& profile) { apply_profile(profile, true); });
    selector_.update_param_visibility(preset_controlled_);
  }

  ToolProfileSelector<List> selector_;
  std::vector<support::Param*> preset_controlled_;
};

}  // namespace lumivane::ofx
