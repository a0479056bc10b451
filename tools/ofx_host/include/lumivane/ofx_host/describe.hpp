#pragma once
// Text listings of plug-ins and of described effects.

#include <lumivane/ofx_host/host.hpp>

#include <string>

namespace lumivane::ofx_host {

// One line per plug-in: identifier, version, label and grouping.
std::string list_plugin(const Plugin& plugin);
// The effect's description, its clips and its parameters in describe order
// with their defaults, of the context that instances use.
std::string describe_effect(const Plugin& plugin, const Effect& in_context);

}  // namespace lumivane::ofx_host
