/*
 * Declares a Profile menu inside a tool's group, with the identifier and hint that the caller
 * supplies.
 */
#include <lumivane/ofx/contexts/tool_profile_selector.hpp>

#include <lumivane/ofx/effect_context.hpp>

namespace lumivane::ofx {

support::StrChoiceParamDescriptor define_profile_selector(support::ImageEffectDescriptor& desc,
                                                          const std::string& identifier, const std::string& hint,
                                                          support::PageParamDescriptor* page,
                                                          const support::GroupParamDescriptor& group) {
  auto selector = define_filled_str_choice_param(desc, identifier, "Profile", hint, page, group);
  // One profile holds for the whole clip. The descriptor is returned so the caller can set more on
  // it.
  selector.set_animates(false);
  return selector;
}

}  // namespace lumivane::ofx
