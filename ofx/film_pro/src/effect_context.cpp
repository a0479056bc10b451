/*
 * Holds the helpers with which the tools' contexts define their parameters, so that parameters of
 * one kind get the same settings. Each define function creates the parameter, sets its texts and
 * behaviour, hangs it under a group and a page, and returns the descriptor for the caller to
 * refine, for instance by appending options. The page may be null throughout, which leaves the
 * parameter off it. The group may be null for the plain choice, double and int parameters, but the
 * string choices require one.
 */
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/interaction.hpp>

namespace lumivane::ofx {

// Null for a context made without an effect, as the factory's are, and for an effect of another
// type, so callers must check the result.
Interaction* EffectContext::get_interaction() const { return dynamic_cast<Interaction*>(effect_); }

// Leaves options and default to the caller. The identifier is also the script name, so renaming it
// breaks scripts as well as saved projects.
support::StrChoiceParamDescriptor define_str_choice_param(support::ImageEffectDescriptor& desc,
                                                          const std::string& identifier, const std::string& label,
                                                          const std::string& hint, support::PageParamDescriptor* page,
                                                          const support::GroupParamDescriptor& group) {
  auto param = desc.define_str_choice_param(identifier);
  param.set_animates(false);
  param.set_evaluate_on_change(true);
  param.set_label(label);
  param.set_hint(hint);
  param.set_script_name(identifier);
  param.set_parent(group);
  // A project keeps the chosen option's id, never a place in a list that may change.
  param.set_persistent(true);
  if (page) page->add_child(param);
  return param;
}

support::StrChoiceParamDescriptor define_filled_str_choice_param(support::ImageEffectDescriptor& desc,
                                                                 const std::string& identifier,
                                                                 const std::string& label, const std::string& hint,
                                                                 support::PageParamDescriptor* page,
                                                                 const support::GroupParamDescriptor& group) {
  auto param = define_str_choice_param(desc, identifier, label, hint, page, group);
  // This first option is also the default, so the parameter has a valid choice before the caller
  // appends the real ones.
  param.append_option("", kNoOptionLabel);
  param.set_default("");
  return param;
}

support::ChoiceParamDescriptor define_choice_param(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                                   const std::string& label, const std::string& hint,
                                                   support::PageParamDescriptor* page,
                                                   const support::GroupParamDescriptor* group) {
  auto param = desc.define_choice_param(identifier);
  param.set_animates(true);
  param.set_evaluate_on_change(true);
  param.set_label(label);
  param.set_hint(hint);
  if (group) param.set_parent(*group);
  // Its options are fixed, so the index names the same option in every project. A choice whose
  // options are built at run time keeps the chosen id in a parameter of its own and sets this off.
  param.set_persistent(true);
  // An index, so the default is whichever option the caller appends first; putting another in
  // front changes the default and shifts the meaning of saved indices.
  param.set_default(0);
  if (page) page->add_child(param);
  return param;
}

// The default is not checked against the range here, so the caller must pass a value between min
// and max. With evaluate_on_change false, a change of the value does not by itself ask the host
// for a new render.
support::DoubleParamDescriptor define_double_param(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                                   const std::string& label, const std::string& hint,
                                                   support::PageParamDescriptor* page,
                                                   const support::GroupParamDescriptor* group, double value,
                                                   double min, double max, double increment,
                                                   bool evaluate_on_change) {
  auto param = desc.define_double_param(identifier);
  param.set_label(label);
  param.set_hint(hint);
  param.set_default(value);
  param.set_range(min, max);
  param.set_increment(increment);
  // The slider spans the full permitted range, so a value that can be typed can also be reached by
  // dragging.
  param.set_display_range(min, max);
  param.set_double_type(kOfxParamDoubleTypeScale);
  param.set_evaluate_on_change(evaluate_on_change);
  if (group) param.set_parent(*group);
  if (page) page->add_child(param);
  return param;
}

// Follows define_double_param, without an increment or a double type; animation is likewise left
// at the descriptor's default.
support::IntParamDescriptor define_int_param(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                             const std::string& label, const std::string& hint,
                                             support::PageParamDescriptor* page,
                                             const support::GroupParamDescriptor* group, int value, int min, int max,
                                             bool evaluate_on_change) {
  auto param = desc.define_int_param(identifier);
  param.set_label(label);
  param.set_hint(hint);
  param.set_default(value);
  param.set_range(min, max);
  param.set_display_range(min, max);
  param.set_evaluate_on_change(evaluate_on_change);
  if (group) param.set_parent(*group);
  if (page) page->add_child(param);
  return param;
}

}  // namespace lumivane::ofx
