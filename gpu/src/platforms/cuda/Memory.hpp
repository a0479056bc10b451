#pragma once
// Linear device memory on the device of a command queue.

#include <cuda.h>
#include <cuda_runtime.h>

#include "Context.hpp"
#include "lumivane/gpu/memory.hpp"

namespace lumivane::cuda {

class MemoryHolder final : public lumivane::MemoryHolder, public Context {
 public:
  /// Allocates `length` bytes, filled from `buffer` (host memory) when it is not null; throws
  /// std::runtime_error when that fails, a zero length among the failures.
  MemoryHolder(const void* command_queue, const void* buffer, std::size_t length);
  /// Wraps device memory without owning it; the length is that of the whole allocation.
  MemoryHolder(const void* command_queue, void* device_memory);
  ~MemoryHolder() override;

  std::size_t get_length() const override { return length_; }
  const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
  void* get_memory() override { return reinterpret_cast<void*>(memobj_); }
  const void* get_pointer() const override { return memobj_ ? &memobj_ : nullptr; }
  void* get_pointer() override { return memobj_ ? &memobj_ : nullptr; }
  Error get_contents(void* buffer, std::size_t length) override;
  using lumivane::MemoryHolder::get_contents;
  Error set_contents(const void* buffer, std::size_t length) override;

 private:
  /// One copy between the block and host memory on the stream, waited for.
  Error copy_with_host(void* to, const void* from, std::size_t length, cudaMemcpyKind kind, const char* call);

  CUdeviceptr memobj_ = 0;
  std::size_t length_ = 0;
  bool owns_ = false;
};

}  // namespace lumivane::cuda
