#include "lumivane/gpu/kernel_source.hpp"

#include <atomic>

namespace lumivane::gpu {

namespace {
// Constant-initialised, so a provider running before this file's initialisers finds it ready.
constinit std::atomic<const KernelSource& (*)() noexcept> provided{nullptr};
}  // namespace

const KernelSource& embedded_kernel_source() noexcept {
  const auto source = provided.load(std::memory_order_acquire);
  return source ? source() : library_kernel_source();
}

void provide_kernel_source(const KernelSource& (*source)() noexcept) noexcept {
  provided.store(source, std::memory_order_release);
}

}  // namespace lumivane::gpu
