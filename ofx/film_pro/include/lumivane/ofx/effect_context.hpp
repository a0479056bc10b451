#pragma once
// The base of the per-tool contexts and the functions that declare parameters
// with the plug-in's fixed property choices.

#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/platform/user.hpp>
#include <lumivane/state/state.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace lumivane::ofx {

class Interaction;

// The per-user container the contexts share.
using UserContainer = platform::UserHolder;

// The topic under which a context shows why the profile the user chose for the stage of `kind`
// ("camera", "film", "print") cannot be had: a frame that runs that stage fails with it.
inline std::string chosen_profile_topic(const std::string& kind) { return kind + " profile"; }

class EffectContext {
 public:
  // `effect` is null for the factory's contexts, which only declare parameters.
  EffectContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                support::ImageEffect* effect)
      : effect_(effect), tools_mask_(tools_mask), default_enabled_mask_(default_enabled_mask), user_(std::move(user)) {}
  virtual ~EffectContext() = default;

  virtual void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                        support::Context context) {}
  virtual State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) {
    return state;
  }
  virtual State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) {
    return state;
  }
  virtual State profiles_updated(State state, const support::InstanceChangedArgs& args, const std::string& name) {
    return state;
  }
  virtual State update_state(State state, const support::RenderArguments& args) { return state; }
  virtual const State& default_state() const { return lumivane::default_state(); }

  // Shows a failure that would otherwise pass for "nothing there" (a profile list the database
  // did not give, a chosen profile that cannot be found) in the instance's persistent message,
  // under `topic`; a success withdraws what the topic showed.
  void report(const std::string& topic, const Error& outcome) const {
    if (effect_) effect_->report_problem(topic, outcome ? outcome.message() : std::string());
  }

  Interaction* get_interaction() const;
  support::ImageEffect* effect() const noexcept { return effect_; }
  std::uint32_t tools_mask() const noexcept { return tools_mask_; }
  std::uint32_t default_enabled_mask() const noexcept { return default_enabled_mask_; }
  const std::shared_ptr<UserContainer>& user() const noexcept { return user_; }

 private:
  support::ImageEffect* effect_;
  std::uint32_t tools_mask_;
  std::uint32_t default_enabled_mask_;
  std::shared_ptr<UserContainer> user_;
};

// Each declares one parameter on the effect descriptor and returns it; a null
// page leaves the parameter off every page. Both choices are persistent: a string choice by the
// chosen option's id (on a host without string choices, see support::StrChoiceParamDescriptor).
support::StrChoiceParamDescriptor define_str_choice_param(support::ImageEffectDescriptor& desc,
                                                          const std::string& identifier, const std::string& label,
                                                          const std::string& hint, support::PageParamDescriptor* page,
                                                          const support::GroupParamDescriptor& group);
// A string choice whose options each instance fills at run time. It is described with one option
// meaning none, whose id is the empty text, as its default: a host holds a value among the
// options from the start, and a new instance starts from the empty id as it always has.
inline constexpr const char* kNoOptionLabel = "None";
support::StrChoiceParamDescriptor define_filled_str_choice_param(support::ImageEffectDescriptor& desc,
                                                                 const std::string& identifier,
                                                                 const std::string& label, const std::string& hint,
                                                                 support::PageParamDescriptor* page,
                                                                 const support::GroupParamDescriptor& group);
support::ChoiceParamDescriptor define_choice_param(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                                   const std::string& label, const std::string& hint,
                                                   support::PageParamDescriptor* page,
                                                   const support::GroupParamDescriptor* group);
support::DoubleParamDescriptor define_double_param(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                                   const std::string& label, const std::string& hint,
                                                   support::PageParamDescriptor* page,
                                                   const support::GroupParamDescriptor* group, double value,
                                                   double min, double max, double increment,
                                                   bool evaluate_on_change);
support::IntParamDescriptor define_int_param(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                             const std::string& label, const std::string& hint,
                                             support::PageParamDescriptor* page,
                                             const support::GroupParamDescriptor* group, int value, int min, int max,
                                             bool evaluate_on_change);

}  // namespace lumivane::ofx
