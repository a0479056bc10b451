/*
 * Keeps one process-wide atomic pointer to the registered back end; a later registration replaces
 * the earlier one, and asking before any registration throws.
 */
#include "lumivane/gpu/impl/platform.hpp"

#include <atomic>
#include <stdexcept>

namespace lumivane::impl {
namespace {
std::atomic<Platform*>& active() {
  static std::atomic<Platform*> platform{nullptr};
  return platform;
}
}  // namespace

void register_platform(Platform& platform) noexcept { active().store(&platform); }

Platform& platform() {
  Platform* platform = active().load();
  if (!platform) throw std::runtime_error("No GPU back end is linked into this program");
  return *platform;
}

}  // namespace lumivane::impl
