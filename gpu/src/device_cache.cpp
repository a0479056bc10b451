/*
 * Passes device and queue lookups on to the platform's own cache, which each gpu_device_cache
 * creates when it is constructed. Only the null handle and the default device flags are decided
 * here.
 */
#include "lumivane/gpu/device_cache.hpp"

#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane {

std::int64_t device::get_id(const void* device_handle) {
  // A null handle yields -1 without reaching the platform, so callers can ask before a device is
  // chosen.
  if (!device_handle) return -1;
  return impl::platform().get_device_id(device_handle);
}

gpu_device_cache::gpu_device_cache() : impl_(impl::platform().make_device_cache()) {}
gpu_device_cache::~gpu_device_cache() = default;

std::vector<const void*> gpu_device_cache::get_device_list(int flags) const { return impl_->get_device_list(flags); }
std::vector<const void*> gpu_device_cache::get_device_list() const {
  // Without flags the list asks for both kinds, GPU and CPU devices.
  return get_device_list(device::gpu | device::cpu);
}
const void* gpu_device_cache::get_device(std::int64_t id) const { return impl_->get_device(id); }
const void* gpu_device_cache::get_default_device() const { return impl_->get_default_device(); }
const void* gpu_device_cache::get_command_queue(std::int64_t device_id) { return impl_->get_command_queue(device_id); }
const void* gpu_device_cache::get_default_command_queue() { return impl_->get_default_command_queue(); }
bool gpu_device_cache::return_command_queue(const void* command_queue) {
  return impl_->return_command_queue(command_queue);
}

}  // namespace lumivane
