#pragma once
// Edits a context makes to its instance's parameters after the host built them: options filled
// at run time, defaults and hints that follow the profile stores or the shipped presets, and
// animation keys dropped when a preset takes over a parameter.

#include <lumivane/ofx/support/params.hpp>

#include <string>

namespace lumivane::ofx {

// Drops every animation key of the parameter; one that does not animate has none.
void delete_all_keys(support::Param& param);
void set_hint(support::Param& param, const std::string& hint);

// The value a host's reset restores, on this instance only.
void set_default(support::BooleanParam& param, bool value);
void set_default(support::IntParam& param, int value);
void set_default(support::DoubleParam& param, double value);
void set_default(support::ChoiceParam& param, int index);
void set_default(support::StrChoiceParam& param, const std::string& enumeration);

void clear_options(support::StrChoiceParam& param);
void append_option(support::StrChoiceParam& param, const std::string& enumeration, const std::string& label);

}  // namespace lumivane::ofx
