#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

ContextMaker context_maker(Tool tool) {
  // The tool contexts register here as they are built into the module.
  switch (tool) {
    default:
      return nullptr;
  }
}

ContextSlots make_contexts(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           const std::shared_ptr<UserContainer>& user, support::ImageEffect* effect) {
  ContextSlots slots;
  for (const ToolEntry& entry : kToolTable) {
    if ((tools_mask & entry.bits) == 0) continue;
    if (ContextMaker make = context_maker(entry.tool))
      slots[static_cast<std::size_t>(entry.tool)] = make(tools_mask, default_enabled_mask, user, effect);
  }
  return slots;
}

}  // namespace lumivane::ofx
