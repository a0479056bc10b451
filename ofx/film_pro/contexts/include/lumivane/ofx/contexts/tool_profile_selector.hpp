#pragma once
// The tool profile selector shared by the tools that ship ready-made settings (bloom, film breath,
// film damage and the others with preset index files): the per-process registry of a tool's
// preset repositories, the string choice that offers "Custom" and the tool's profiles, and the
// instance-side parameter operations the selection needs.

#include <lumivane/ofx/contexts/param_edits.hpp>
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/platform/error.hpp>
#include <lumivane/platform/expected.hpp>
#include <lumivane/profiles/tool_presets.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivane::ofx {

// The selector's option that takes the tool's values from its parameters.
inline constexpr const char* kCustomProfileId = "custom";
inline constexpr const char* kCustomProfileLabel = "Custom";

// A tool's preset repositories of every mode, read from the bundle on first use and kept, never
// re-read, until the module unloads. Concurrent first users wait for the one read.
template <class List>
const states::detail::ProfileRepository<List>& tool_profile_registry() {
  static const states::detail::ProfileRepository<List> registry(installation_path());
  return registry;
}

// The repository the contexts use: the one of no particular mode. Error 602 "Could not find
// profile repository: <group>" when its index file was not there.
template <class List>
expected<const List*> find_tool_profile_repository() {
  auto it = tool_profile_registry<List>().find(-1);
  if (!it) return make_unexpected(it.error());
  return *it;
}

// The profile the index holds for the id (the last of the file when two share it); 602 with an
// empty text when there is none.
template <class List>
expected<const typename List::item_type*> find_profile(const List& list, const std::string& id) {
  if (const auto* item = list.find(id)) return item;
  return make_unexpected(kNotFound);
}

// Declares a tool's profile selector: a string choice without options, not animated, persistent
// by the chosen profile's id, in the tool's group and on the page. The options are an instance's own.
support::StrChoiceParamDescriptor define_profile_selector(support::ImageEffectDescriptor& desc,
                                                          const std::string& identifier, const std::string& hint,
                                                          support::PageParamDescriptor* page,
                                                          const support::GroupParamDescriptor& group);

// One instance's selector of a tool whose profiles are List.
template <class List>
class ToolProfileSelector {
 public:
  using Item = typename List::item_type;
  using Record = decltype(Item::profile);

  ToolProfileSelector(const support::ImageEffect* effect, const std::string& name)
      : param_(effect ? effect->fetch_param<support::StrChoiceParam>(name) : nullptr) {}

  support::StrChoiceParam* param() const noexcept { return param_.get(); }

  // The chosen id; "custom" without a selector, so that the parameters rule.
  std::string value() const { return param_ ? param_->value() : std::string(kCustomProfileId); }
  bool is_custom() const { return value() == kCustomProfileId; }

  // Fills the options: "Custom", then each profile with both an id and a name, in file order.
  // The default profile (the repository's, else the first offered) becomes the selector's
  // default and gives the context's parameters their instance defaults through `set_defaults`.
  // An empty selector takes the default profile. Without a repository nothing is offered.
  void update_selectors(const std::function<void(const Record&)>& set_defaults) const {
    if (!param_) return;
    delete_all_keys(*param_);
    clear_options(*param_);
    auto repository = find_tool_profile_repository<List>();
    if (!repository) return;
    append_option(*param_, kCustomProfileId, kCustomProfileLabel);
    std::string default_id = (*repository)->default_id;
    bool appended = false;
    for (const Item& item : (*repository)->profiles) {
      if (item.id.empty() || item.name.empty()) continue;
      append_option(*param_, item.id, item.name);
      if (!appended && default_id.empty()) default_id = item.id;
      if (item.id == default_id) {
        set_default(*param_, item.id);
        set_defaults(item.profile);
      }
      appended = true;
    }
    if (!default_id.empty() && param_->value().empty()) param_->set_value(default_id);
  }

  // Shows the parameters a profile controls only while "Custom" is chosen.
  void update_param_visibility(const std::vector<support::Param*>& controlled) const {
    if (!param_) return;
    const bool hidden = !is_custom();
    for (support::Param* p : controlled)
      if (p) p->set_secret(hidden);
  }

  // A user's edit of any of the tool's parameters: the controlled parameters show only under
  // "Custom"; a choice of a profile drops their animation and hands the profile to `apply`.
  template <class Apply>
  void on_user_edit(const std::string& name, const std::vector<support::Param*>& controlled,
                    Apply&& apply) const {
    update_param_visibility(controlled);
    if (!param_ || name != param_->name()) return;
    if (const Item* item = chosen_profile()) {
      for (support::Param* p : controlled)
        if (p) delete_all_keys(*p);
      apply(item->profile);
    }
  }

  // The profile a user's choice names: the first in file order with the chosen id. Null for
  // "Custom", for an id no profile has and without a selector or repository.
  const Item* chosen_profile() const {
    if (!param_) return nullptr;
    auto repository = find_tool_profile_repository<List>();
    if (!repository) return nullptr;
    const std::string id = value();
    for (const Item& item : (*repository)->profiles)
      if (item.id == id) return &item;
    return nullptr;
  }

  // The record a render takes from the chosen profile; null for "Custom" and when the repository
  // or the profile is missing (the tool record then stays as it is).
  const Record* render_profile() const {
    if (is_custom()) return nullptr;
    auto repository = find_tool_profile_repository<List>();
    if (!repository) return nullptr;
    auto item = find_profile(**repository, value());
    return item ? &(*item)->profile : nullptr;
  }

 private:
  std::unique_ptr<support::StrChoiceParam> param_;
};

}  // namespace lumivane::ofx
