#pragma once
// One tool context as a host sees it: described by the factory's context (no effect), then an
// instance made from that description with the instance's own context on top.

#include "fake_host.hpp"

#include <lumivane/ofx/effect_context.hpp>

#include <cstdint>
#include <memory>

namespace lumivane::ofx::testing {

inline constexpr std::uint32_t kShippedToolsMask = 0x3fffff;
inline constexpr std::uint32_t kShippedDefaultEnabledMask = 256;

template <class Context>
struct Tool {
  std::unique_ptr<Described> described;
  Instance instance;
  std::shared_ptr<Context> context;

  FakeEffect& fake() { return *instance.fake; }
  // A new context of the same instance, e.g. after a test removed parameters from it.
  void refetch() {
    context = std::make_shared<Context>(context->tools_mask(), context->default_enabled_mask(), context->user(),
                                        instance.effect.get());
  }
};

template <class Context>
Tool<Context> make_tool(std::uint32_t tools_mask = kShippedToolsMask | Context::kToolBit,
                        std::uint32_t default_enabled_mask = kShippedDefaultEnabledMask,
                        std::shared_ptr<UserContainer> user = nullptr) {
  Tool<Context> tool;
  tool.described = make_descriptor();
  Context factory_context(tools_mask, default_enabled_mask, user, nullptr);
  factory_context.describe(tool.described->page.get(), *tool.described->descriptor, support::Context::filter);
  tool.instance = make_instance(tool.described->effect);
  tool.context = std::make_shared<Context>(tools_mask, default_enabled_mask, user, tool.instance.effect.get());
  return tool;
}

}  // namespace lumivane::ofx::testing
