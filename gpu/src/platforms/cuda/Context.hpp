#pragma once
// Binds a command queue (a CUDA stream) to its CUDA context and device, and records the device
// limits that textures and launches need. One process-wide cache keeps them per stream (by its
// queue serial).

#include <cuda.h>
#include <driver_types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumivane::cuda {

struct DeviceRef {
  CUcontext context = nullptr;
  int device_id = 0;
  bool half_texture = false;
  std::size_t max_threads_per_block = 0;
  std::array<int, 3> max_threads_dim{};
  std::array<int, 3> max_texture_1d{};
  std::array<int, 3> max_texture_2d{};
  std::array<int, 3> max_texture_3d{};
  // Kept with the rest so that a launch does not query the device each time.
  std::size_t max_blocks_per_multiprocessor = 0;
  std::string name;
};

/// The limits a context records from its device's properties (context and device id aside).
DeviceRef device_limits(const cudaDeviceProp& properties);
/// {width, height, depth} for type 0 (1-D), 1 (2-D) or 2 (3-D); (1, 1, 1) for any other type.
std::array<std::uint64_t, 3> max_texture_size(const DeviceRef& device, int type) noexcept;

class Context {
 public:
  explicit Context(const void* command_queue);
  virtual ~Context() = default;

  CUstream get_cu_command_queue() const noexcept { return stream_; }
  CUcontext get_command_context() const noexcept { return device_ref_.context; }
  const DeviceRef& device() const noexcept { return device_ref_; }

  /// Makes the queue's context current on the calling thread.
  void push() const;
  /// Restores the context that was current before push().
  void pop() const;

  std::array<std::uint64_t, 3> get_max_texture_size(int type) const noexcept {
    return max_texture_size(device_ref_, type);
  }
  bool is_half_texture_allowed() const noexcept { return device_ref_.half_texture; }
  /// Free and total device memory in bytes; zeros when the device cannot tell.
  void memory_info(std::size_t& free_bytes, std::size_t& total_bytes) const noexcept;

 private:
  CUstream stream_ = nullptr;
  DeviceRef device_ref_;
};

/// Keeps a context current for one scope; leaving the scope, also by an exception, restores the
/// previous one without ever throwing.
class ContextScope {
 public:
  explicit ContextScope(const Context& context) : context_(context) { context_.push(); }
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  const Context& context_;
};

}  // namespace lumivane::cuda
