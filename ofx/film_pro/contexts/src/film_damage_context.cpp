/*
 * Builds the film damage controls from the damage types found in the patch repository, and turns
 * them or a chosen profile into the State's damage settings. The constructor and describe walk the
 * same list of types and form the same parameter names, so the handles match what was declared;
 * damage_type_params_ then finds them by type name. When the user picks a profile, changed_param
 * writes its values into the controls, while update_state rebuilds the damage section at each
 * render. Per-type values come from the controls only in custom mode, but the global controls
 * apply in both modes.
 */
#include <lumivane/ofx/contexts/film_damage_context.hpp>

#include <lumivane/framework/patch_bundle.hpp>
#include <lumivane/framework/patch_cache.hpp>

namespace lumivane::ofx {
namespace {

constexpr const char* kSelector = "filmDamageGlobalPresetSelector";
constexpr const char* kTotalAmount = "amountImpactDamageGroup";
constexpr const char* kPeriod = "filmDamageGlobalPeriod";
constexpr const char* kOpacity = "filmDamageGlobalOpacity";
constexpr const char* kChromaticity = "filmDamageGlobalChromaticity";
constexpr const char* kAmountJitter = "filmDamageAmountJitter";
constexpr const char* kEnabled = "filmDamageEnabled";
constexpr double kIncrement = 0.1;

// A type called "Dust" with the suffix "_amount" gives "filmDamageGroupDust_amount". The type's
// name is thus part of the parameter's identity, and a renamed type gets new parameters.
std::string type_param(const std::string& type_name, const char* suffix) {
  return "filmDamageGroup" + type_name + suffix;
}

// A damage type's per-type values, which describe declares and a profile sets.
struct TypeSlider {
  const char* suffix;
  const char* label;  // empty: the type's name + the hint's word
  const char* hint_word;
  // Pointers to members let one row serve all damage types: param picks the handle within a type's
  // DamageTypeParams, field the matching range within its PatchState.
  std::unique_ptr<support::DoubleParam> FilmDamageContext::DamageTypeParams::*param;
  states::ValueRange states::PatchState::*field;
};
// The constructor, describe, the visibility list, profile changes and rendering all loop over
// these rows, so a new row takes effect in all of them. The amount and the enabled switch stay
// outside because they are integer and boolean parameters.
const TypeSlider kTypeSliders[] = {
    {"_scale", "Scale", " Scale", &FilmDamageContext::DamageTypeParams::scale, &states::PatchState::scale},
    {"_size_balance", "Size Balance", " Size Balance", &FilmDamageContext::DamageTypeParams::size_balance,
     &states::PatchState::size_balance},
    {"_negative_balance", "White-Black", " White-Black", &FilmDamageContext::DamageTypeParams::negative_balance,
     &states::PatchState::negative_balance},
};

// The State holds the amount as a float but the control is an integer; the cast drops the
// fraction, so 12.7 becomes 12.
int whole_amount(const states::PatchState& type) { return static_cast<int>(type.amount.value); }

double value_or_zero(const std::unique_ptr<support::DoubleParam>& param, double time) {
  return param ? param->value_at(time) : 0.0;
}

}  // namespace

// Without a repository the list is empty, and the tool then has only its global controls. A hash
// whose bundle cannot be found is skipped.
std::vector<states::PatchState> repository_damage_types() {
  std::vector<states::PatchState> types;
  const auto& repo = impl::patch_repo();
  if (!repo) return types;
  for (const std::size_t hash : repo->get_list({}))
    if (const auto& bundle = impl::repo_find(*repo, hash)) types.push_back(bundle->get_state());
  return types;
}

FilmDamageContext::FilmDamageContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                     std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      total_amount_(fetch_param<support::DoubleParam>(effect, kTotalAmount)),
      period_(fetch_param<support::IntParam>(effect, kPeriod)),
      amount_jitter_(fetch_param<support::BooleanParam>(effect, kAmountJitter)),
      enabled_(fetch_param<support::BooleanParam>(effect, kEnabled)),
      opacity_(fetch_param<support::DoubleParam>(effect, kOpacity)),
      chromaticity_(fetch_param<support::DoubleParam>(effect, kChromaticity)),
      selector_(effect, kSelector) {
  // Leaves damage_type_params_ empty, so later loops over it or lookups in it find nothing.
  if (!effect) return;
  for (const states::PatchState& type : repository_damage_types()) {
    // Creates the entry whatever the fetches below return, so a found entry can still hold null
    // handles; the other methods test each one before use.
    DamageTypeParams& params = damage_type_params_[type.name];
    params.amount = fetch_param<support::IntParam>(effect, type_param(type.name, "_amount"));
    for (const TypeSlider& slider : kTypeSliders)
      params.*slider.param = fetch_param<support::DoubleParam>(effect, type_param(type.name, slider.suffix));
    params.enabled = fetch_param<support::BooleanParam>(effect, type_param(type.name, "_enabled"));
  }
  // After the per-type handles: the default profile gives them their instance defaults.
  update_selectors();
  update_param_visibility();
}

void FilmDamageContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                 support::Context) {
  const states::FilmDamage& defaults = default_state().film_damage;
  auto group = define_tool_group(desc, "filmDamageGroup", "Film Damage", "Film Damage", std::nullopt);
  define_profile_selector(desc, kSelector, "Choose Film Damage Profile", page, group);
  for (const states::PatchState& type : repository_damage_types()) {
    const std::string& n = type.name;
    // The amount takes its range from the type itself, whereas the sliders below run over a fixed
    // 0 to 100.
    define_int_param(desc, type_param(n, "_amount"), n + " Amount", n + " Amount", page, &group, whole_amount(type),
                     static_cast<int>(type.amount.min), static_cast<int>(type.amount.max), true);
    for (const TypeSlider& slider : kTypeSliders)
      define_double_param(desc, type_param(n, slider.suffix), slider.label, n + slider.hint_word, page, &group,
                          (type.*slider.field).value, 0, 100, kIncrement, true);
    define_switch_param(desc, type_param(n, "_enabled"), (n + " Enabled").c_str(), page, group, type.enabled);
  }
  define_double_param(desc, kTotalAmount, "Total Amount", "Total Amount", page, &group, defaults.total_amount.value,
                      defaults.total_amount.min, defaults.total_amount.max, kIncrement, true);
  // The slider reaches as far as one cycle of the damage curves.
  define_int_param(desc, kPeriod, "Global Period", "The Frequency of Amount Changing in Frames", page, &group,
                   defaults.period, 1, defaults.length, true);
  define_double_param(desc, kOpacity, "Global Opacity", "Global Opacity", page, &group, defaults.opacity.value,
                      defaults.opacity.min, defaults.opacity.max, kIncrement, true);
  define_double_param(desc, kChromaticity, "Global Chromaticity", "Global Chromaticity", page, &group,
                      defaults.chromaticity.value, defaults.chromaticity.min, defaults.chromaticity.max, kIncrement,
                      true);
  define_switch_param(desc, kAmountJitter, {"Amount Jitter", "Amount Jitter", "Amount Jitter Enabled"}, nullptr, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, defaults.amount_jitter));
  define_switch_param(desc, kEnabled, {"Enabled", "All Damage Enabled", "All Damage Enabled"}, page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, defaults.enabled));
}

void FilmDamageContext::update_selectors() {
  // Only the per-type parameters follow the default profile; the globals keep their declared
  // defaults.
  selector_.update_selectors([this](const states::FilmDamage& profile) {
    for (const states::PatchState& type : profile.get_damage_types()) {
      auto it = damage_type_params_.find(type.name);
      // A profile can name a type that the repository lacks; such a type has no controls to set.
      if (it == damage_type_params_.end()) continue;
      DamageTypeParams& params = it->second;
      if (params.amount) set_default(*params.amount, value_for(*params.amount, type.amount.value));
      for (const TypeSlider& slider : kTypeSliders)
        if (auto& param = params.*slider.param) set_default(*param, value_for(*param, (type.*slider.field).value));
      if (params.enabled) set_default(*params.enabled, type.enabled);
    }
  });
}

void FilmDamageContext::update_param_visibility() const {
  // Total amount, jitter and the main switch are left out, so a profile does not decide whether
  // they are shown.
  std::vector<support::Param*> controlled{period_.get(), chromaticity_.get(), opacity_.get()};
  for (const auto& [name, params] : damage_type_params_) {
    controlled.push_back(params.amount.get());
    for (const TypeSlider& slider : kTypeSliders) controlled.push_back((params.*slider.param).get());
    controlled.push_back(params.enabled.get());
  }
  selector_.update_param_visibility(controlled);
}

State FilmDamageContext::disable_all(State state, const support::InstanceChangedArgs& args,
                                     const std::string& name) {
  // Both the controls and the State are changed: the controls keep later updates off, and the
  // State carries the change into the rest of this call.
  if (enabled_) enabled_->set_value(false);
  if (amount_jitter_) amount_jitter_->set_value(false);
  state.film_damage.enabled = false;
  state.film_damage.amount_jitter = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

State FilmDamageContext::changed_param(State state, const support::InstanceChangedArgs& args,
                                       const std::string& name) {
  // The set_value calls below can cause change notices of their own. Acting on user edits alone
  // keeps those from being handled as a fresh choice.
  if (args.reason != support::ChangeReason::user_edit) return EffectContext::changed_param(std::move(state), args, name);
  update_param_visibility();
  if (name == kEnabled && enabled_) {
    state.film_damage.enabled = enabled_->value();
    // Damage switched off gives the GPU memory of its patch textures back.
    if (!state.film_damage.enabled)
      if (const auto& cache = impl::patch_cache_instance()) cache->clear();
  }
  // If the selection yields no profile, the controls keep the values they hold.
  if (name == kSelector) {
    if (const auto* item = selector_.chosen_profile()) {
      const states::FilmDamage& profile = item->profile;
      // The globals keep their animation: a profile sets their values only.
      if (total_amount_) total_amount_->set_value(value_for(*total_amount_, profile.total_amount.value));
      if (period_) period_->set_value(value_for(*period_, profile.period));
      if (chromaticity_) chromaticity_->set_value(value_for(*chromaticity_, profile.chromaticity.value));
      if (opacity_) opacity_->set_value(value_for(*opacity_, profile.opacity.value));
      for (const states::PatchState& type : profile.get_damage_types()) {
        // Types without controls are passed over here too; update_state still takes them from the
        // profile at render time.
        auto it = damage_type_params_.find(type.name);
        if (it == damage_type_params_.end()) continue;
        DamageTypeParams& params = it->second;
        if (params.amount) {
          // Keys go first. Left in place, they would go on varying the value over the clip, and
          // the profile's value would not hold throughout.
          delete_all_keys(*params.amount);
          params.amount->set_value(value_for(*params.amount, type.amount.value));
        }
        for (const TypeSlider& slider : kTypeSliders)
          if (auto& param = params.*slider.param) {
            delete_all_keys(*param);
            param->set_value(value_for(*param, (type.*slider.field).value));
          }
        if (params.enabled) params.enabled->set_value(type.enabled);
      }
    }
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State FilmDamageContext::update_state(State state, const support::RenderArguments& args) {
  // Kept aside because the profile branch overwrites the whole damage section, this flag included;
  // it is put back before the base update.
  const bool include = state.film_damage.include;
  states::FilmDamage& damage = state.film_damage;
  const double t = args.time;
  if (selector_.is_custom()) {
    // Edits a copy of each type, which set_damage_type stores back. Types without controls keep
    // their incoming values.
    for (states::PatchState type : damage.get_damage_types()) {
      auto it = damage_type_params_.find(type.name);
      if (it == damage_type_params_.end()) continue;
      const DamageTypeParams& params = it->second;
      // A missing per-type handle gives zero or off, unlike a missing global value control below,
      // which leaves the value as it is.
      type.amount.value = params.amount ? static_cast<float>(params.amount->value_at(t)) : 0.0f;
      for (const TypeSlider& slider : kTypeSliders)
        (type.*slider.field).value = static_cast<float>(value_or_zero(params.*slider.param, t));
      type.enabled = params.enabled && params.enabled->value();
      damage.set_damage_type(type);
    }
  } else if (const states::FilmDamage* profile = selector_.render_profile()) {
    // Takes everything from the profile, including values such as the length that have no control
    // here. The lines after the branch then replace what the global controls govern.
    damage = *profile;
    std::vector<states::PatchState> types = damage.get_damage_types();
    for (states::PatchState& type : types) {
      auto it = damage_type_params_.find(type.name);
      if (it == damage_type_params_.end()) continue;
      const DamageTypeParams& params = it->second;
      // Fits the profile's values to the controls' ranges. Only the handle is passed along with
      // the value, so the control's own reading is not taken here.
      take_within_range(params.amount.get(), type.amount.value);
      for (const TypeSlider& slider : kTypeSliders)
        take_within_range((params.*slider.param).get(), (type.*slider.field).value);
    }
    // The loop changed a separate list, so the result has to be stored back to take effect.
    damage.set_damage_types(std::move(types));
  }
  // Read after either branch so that the global controls win: a profile opacity of 40 with the
  // control at 70 renders with 70. Choosing a profile in changed_param also writes these controls,
  // which lets the user start from its values and move away from them.
  if (opacity_) damage.opacity.value = static_cast<float>(opacity_->value_at(t));
  if (period_) damage.period = period_->value_at(t);
  if (total_amount_) damage.total_amount.value = static_cast<float>(total_amount_->value_at(t));
  if (chromaticity_) damage.chromaticity.value = static_cast<float>(chromaticity_->value_at(t));
  // A missing main switch means off, while a missing jitter switch keeps the value from the State
  // or the profile.
  damage.enabled = enabled_ && enabled_->value();
  if (amount_jitter_) damage.amount_jitter = amount_jitter_->value();
  damage.include = include;
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
