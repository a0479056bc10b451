/*
 * Helpers the tool contexts share for declaring parameters and moving slider values into a State.
 * A slider table is the common thread: define_sliders takes each default and range from the field
 * a row points at, and Sliders later fetches the parameters by the same names and writes through
 * the same accessors. A row therefore ties a parameter to its field in one place.
 */
#include <lumivane/ofx/contexts/context_params.hpp>

namespace lumivane::ofx {

support::GroupParamDescriptor define_tool_group(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                                const Labels& labels, const std::string& hint,
                                                std::optional<bool> open) {
  auto group = desc.define_group_param(identifier);
  group.set_labels(labels.label, labels.short_label, labels.long_label);
  group.set_hint(hint);
  // An empty `open` sets nothing, which leaves the group's initial state to the descriptor's own
  // default.
  if (open) group.set_open(*open);
  return group;
}

support::BooleanParamDescriptor define_switch_param(support::ImageEffectDescriptor& desc,
                                                    const std::string& identifier, const Labels& labels,
                                                    support::PageParamDescriptor* page,
                                                    const support::GroupParamDescriptor& group, bool default_value,
                                                    bool evaluate_on_change) {
  auto param = desc.define_boolean_param(identifier);
  param.set_labels(labels.label, labels.short_label, labels.long_label);
  param.set_default(default_value);
  param.set_evaluate_on_change(evaluate_on_change);
  // A switch holds one value for the whole clip, so contexts may read it with or without a time.
  param.set_animates(false);
  param.set_parent(group);
  if (page) page->add_child(param);
  return param;
}

// Wraps a lookup error in a readable sentence and keeps its code: kind "film", id "a1" and message
// "missing" give "The film profile a1 is not available: missing". An Error that tests false is
// returned unchanged.
Error unavailable_profile(const char* kind, const std::string& id, const Error& lookup) {
  if (!lookup) return lookup;
  return Error(lookup.code(), error_format("The %s profile %s is not available: %s", kind, id.c_str(),
                                           lookup.message().c_str()));
}

void define_sliders(support::ImageEffectDescriptor& desc, support::PageParamDescriptor* page,
                    const support::GroupParamDescriptor& group, std::span<const SliderSpec> sliders,
                    const State& defaults) {
  // The accessors hand out writable fields; read the defaults from a copy.
  State state = defaults;
  for (const auto& spec : sliders) {
    // The field points into the local copy, so it is valid only inside this function; its value is
    // passed on at once.
    const SliderField field = spec.field(state);
    define_double_param(desc, spec.name, spec.label, spec.hint, page, &group, *field.value, field.min, field.max,
                        spec.increment, true);
  }
}

Sliders::Sliders(const support::ImageEffect* effect, std::span<const SliderSpec> specs) : specs_(specs) {
  // A parameter that was not found still takes a slot, which keeps params_[i] paired with
  // specs_[i].
  for (const auto& spec : specs) params_.push_back(fetch_param<support::DoubleParam>(effect, spec.name));
}

// Fields whose parameter is missing keep the value they had.
void Sliders::read_into(State& state, double time) const {
  for (std::size_t i = 0; i < specs_.size(); ++i)
    if (params_[i]) *specs_[i].field(state).value = static_cast<float>(params_[i]->value_at(time));
}

// Works on the values already in the State, such as those of a profile just copied in, and does
// not read the sliders' current values into it.
void Sliders::take_within_ranges(State& state) const {
  for (std::size_t i = 0; i < specs_.size(); ++i) take_within_range(params_[i].get(), *specs_[i].field(state).value);
}

}  // namespace lumivane::ofx
