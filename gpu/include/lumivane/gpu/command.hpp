#pragma once
// GPU work bound to a command queue, and one named device kernel launched on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lumivane/gpu/command_encoder.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane {

namespace impl {
class Command;
class Function;
}  // namespace impl

/// {width, height, depth} of the largest texture of a type.
using TextureSize = std::array<std::uint64_t, 3>;

/// The library-wide default of `wait_until_completed`.
inline constexpr bool kDefaultWaitCompleted = false;

/// Base of every GPU object working on a command queue (OpenCL: a cl_command_queue; CUDA: a stream).
/// The queue is never destroyed by the command and must outlive it.
class Command : public std::enable_shared_from_this<Command> {
 public:
  Command(const void* command_queue, bool wait_until_completed = kDefaultWaitCompleted);

  virtual void set_wait_completed(bool wait_until_completed);
  virtual bool get_wait_completed() const;
  /// Type 0 (1-D), 1 (2-D) or 2 (3-D); any other value gives (1, 1, 1).
  virtual TextureSize get_max_texture_size(int type) const;
  /// What the queue's device is: `device::gpu`, `device::cpu` or `device::other`.
  int get_device_type() const;
  virtual ~Command();

  const void* get_command_queue() const noexcept { return command_queue_; }
  /// A new empty rgba32float texture whose type follows the dimension rule.
  std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height, std::size_t depth) const;

  const std::shared_ptr<impl::Command>& get_platform() const noexcept { return platform_; }

 private:
  const void* command_queue_;
  std::shared_ptr<impl::Command> platform_;
};

/// One named device kernel of a kernel library; an empty library path means the built-in kernels.
/// Construction looks the kernel up and throws `std::runtime_error` when it cannot be found.
class Function : public Command {
 public:
  /// Binds every argument the kernel declares and returns the work size.
  using Binding = std::function<CommandEncoder::Size(CommandEncoder&)>;

  Function(const void* command_queue, const std::string& kernel_name,
           bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  virtual std::size_t get_block_max_size() const;
  virtual CommandEncoder::ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const;
  virtual CommandEncoder::ComputeSize ask_compute_size(const CommandEncoder::Size& size) const;
  virtual CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const;

  /// Runs `binding` on a fresh encoder and launches the kernel with the geometry of its work
  /// size; blocks until the work has finished only when the wait flag is set.
  void execute(const Binding& binding);

  const std::string& get_name() const noexcept { return kernel_name_; }
  const std::string& get_library_path() const noexcept { return library_path_; }

 private:
  std::string kernel_name_;
  std::string library_path_;
  std::shared_ptr<impl::Function> function_;
};

}  // namespace lumivane
