#pragma once
// The seam between the neutral GPU object model and a back end (OpenCL or CUDA).
//
// A back end implements `Platform` and registers it with `register_platform` from a static
// initialiser of its library. Its CMake target forces that object into every link with
// `-Wl,--undefined=<anchor>` so the registration is never dropped by the static linker.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/command_encoder.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane::impl {

/// Platform part of a `lumivane::Command`: the binding of its queue and the wait flag.
class Command {
 public:
  virtual ~Command() = default;
  virtual TextureSize get_max_texture_size(int type) const = 0;
  /// The library type flag of the queue's device (`device::Type`).
  virtual int get_device_type() const = 0;

  bool get_wait_completed() const noexcept { return wait_until_completed_; }
  void set_wait_completed(bool wait) noexcept { wait_until_completed_ = wait; }

 protected:
  bool wait_until_completed_ = false;
};

/// Platform part of a `lumivane::Function`: the looked-up kernel and its launch.
class Function {
 public:
  virtual ~Function() = default;
  virtual std::size_t get_block_max_size() const = 0;
  virtual CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const = 0;
  virtual void execute(const lumivane::Function::Binding& binding) = 0;
};

/// Platform part of the device pool.
class gpu_device_cache {
 public:
  virtual ~gpu_device_cache() = default;
  virtual std::vector<const void*> get_device_list(int flags) const = 0;
  virtual const void* get_device(std::int64_t id) const = 0;
  virtual const void* get_default_device() const = 0;
  virtual const void* get_command_queue(std::int64_t device_id) = 0;
  virtual const void* get_default_command_queue() = 0;
  virtual bool return_command_queue(const void* command_queue) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual const char* name() const = 0;
  virtual std::shared_ptr<Command> make_command(const void* command_queue, bool wait_until_completed) = 0;
  /// Looks the kernel up; throws `std::runtime_error` when it cannot be found.
  virtual std::shared_ptr<Function> make_function(const std::shared_ptr<Command>& command,
                                                  const std::string& kernel_name,
                                                  const std::string& library_path) = 0;
  /// May throw anything; `TextureHolder::Make` turns it into `texture::memory_exception`.
  virtual std::shared_ptr<TextureHolder> make_texture(const void* command_queue, const TextureDesc& desc,
                                                      const void* from_memory, bool is_device_buffer) = 0;
  virtual std::shared_ptr<MemoryHolder> make_memory(const void* command_queue, const void* buffer,
                                                    std::size_t length, int flags) = 0;
  virtual std::shared_ptr<MemoryHolder> wrap_memory(const void* command_queue, void* device_memory) = 0;
  virtual std::shared_ptr<gpu_device_cache> make_device_cache() = 0;
  virtual std::int64_t get_device_id(const void* device_handle) const = 0;

  // How the queue registry (queue_serial.hpp) tells queues apart.
  /// Keeps the queue alive until `release_queue`; false where queues cannot be held.
  virtual bool hold_queue(const void* command_queue) = 0;
  virtual void release_queue(const void* command_queue) = 0;
  /// The back end's own never-reused id of the queue, 0 where it has none.
  virtual std::uint64_t queue_identity(const void* command_queue) = 0;
};

/// Makes `platform` the active back end; the last registration wins.
void register_platform(Platform& platform) noexcept;
/// The active back end; throws `std::runtime_error` when no back end is linked.
Platform& platform();

}  // namespace lumivane::impl
