/*
 * Hands the creation of device memory to the current platform and adds a way to read it back into
 * a vector.
 */
#include "lumivane/gpu/memory.hpp"

#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane {

MemoryHolder::~MemoryHolder() = default;

// Replaces the vector's size with the memory's full length before reading, so it is resized even
// when the read returns an error.
Error MemoryHolder::get_contents(std::vector<std::uint8_t>& buffer) {
  buffer.resize(get_length());
  return get_contents(buffer.data(), buffer.size());
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* buffer, std::size_t length,
                                                 int flags) {
  return impl::platform().make_memory(command_queue, buffer, length, flags);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, void* device_memory) {
  return impl::platform().wrap_memory(command_queue, device_memory);
}

}  // namespace lumivane
