#pragma once
// Linear device memory: parameter blocks, work planes and frame buffers that kernels read as buffers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumivane/platform/error.hpp"

namespace lumivane {

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
 public:
  /// `flags`: 1 an ordinary read-write buffer, 8 a buffer only the device touches.
  enum Flags : int {
    read_write = 1,
    device_only = 8,
  };

  virtual std::size_t get_length() const = 0;
  /// The device memory (OpenCL: the cl_mem buffer; CUDA: the device pointer value).
  virtual const void* get_memory() const = 0;
  virtual void* get_memory() = 0;
  /// Address of the stored device handle, or null when the holder has none.
  virtual const void* get_pointer() const = 0;
  virtual void* get_pointer() = 0;
  /// Copies the whole block into host memory (blocking).
  virtual Error get_contents(void* buffer, std::size_t length) = 0;
  virtual Error get_contents(std::vector<std::uint8_t>& buffer);
  /// Copies `length` bytes of host memory into the start of the block (blocking, so the host
  /// memory may change as soon as it returns); a block shorter than `length` is an error.
  virtual Error set_contents(const void* buffer, std::size_t length) = 0;
  virtual ~MemoryHolder();

  /// Allocates `length` bytes on the queue's device, filled from `buffer` when it is not null.
  /// Failures (a zero length among them) are `std::runtime_error`.
  static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* buffer, std::size_t length,
                                            int flags = read_write);
  /// Wraps existing device memory without owning it.
  static std::shared_ptr<MemoryHolder> Make(const void* command_queue, void* device_memory);
};

}  // namespace lumivane
