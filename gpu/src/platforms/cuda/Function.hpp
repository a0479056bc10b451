#pragma once
// Kernel look-up in a kernel module (cached per stream), the argument encoder and the launch.

#include <cuda.h>
#include <driver_types.h>

#include <memory>
#include <string>
#include <vector>

#include "Context.hpp"
#include "LaunchSize.hpp"
#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane::cuda {

/// The platform part of a lumivane::Command.
class Command final : public impl::Command {
 public:
  Command(const void* command_queue, bool wait_until_completed) : context_(std::make_shared<Context>(command_queue)) {
    wait_until_completed_ = wait_until_completed;
  }
  TextureSize get_max_texture_size(int type) const override { return context_->get_max_texture_size(type); }
  /// Every CUDA device is a GPU.
  int get_device_type() const override { return lumivane::device::gpu; }
  const Context& context() const noexcept { return *context_; }

 private:
  std::shared_ptr<Context> context_;
};

/// The CUDA launch rule for a device's cached limits, in the neutral geometry record.
lumivane::CommandEncoder::ComputeSize compute_size(const DeviceRef& device, std::size_t width, std::size_t height,
                                                   std::size_t depth) noexcept;

/// "<folder of the module holding this library>/../Resources/default.fatbin": the kernel module
/// of the plug-in bundle the library was loaded from.
std::string default_library_path();

class CommandEncoder;

/// The calls of one launch. The CUDA one is cuda_launch_api(); tests record them. Results are the
/// driver's or runtime's codes, 0 for success.
class LaunchApi {
 public:
  virtual ~LaunchApi() = default;
  virtual int launch(CUfunction kernel, const lumivane::CommandEncoder::ComputeSize& size, CUstream stream,
                     void** args) = 0;
  virtual int event_create(cudaEvent_t* event) = 0;
  virtual int event_record(cudaEvent_t event, CUstream stream) = 0;
  virtual int event_synchronize(cudaEvent_t event) = 0;
  virtual void event_destroy(cudaEvent_t event) noexcept = 0;
};

LaunchApi& cuda_launch_api();

/// Launches `kernel` with the encoder's arguments on `stream` and, when `wait` is set, blocks until
/// the stream has finished it. Failures throw the CUDA report naming the kernel; an argument left
/// unbound below the highest bound one fails before anything is launched.
void launch(LaunchApi& api, CUfunction kernel, const lumivane::CommandEncoder::ComputeSize& size, CUstream stream,
            CommandEncoder& encoder, bool wait, const std::string& kernel_name);

class Function final : public impl::Function {
 public:
  /// Finds the kernel, loading the module for the command's stream on first use; throws
  /// std::runtime_error naming the module or the kernel when either cannot be found.
  Function(std::shared_ptr<Command> command, std::string kernel_name, std::string library_path);

  std::size_t get_block_max_size() const override { return block_max_; }
  lumivane::CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                                         std::size_t depth) const override;
  void execute(const lumivane::Function::Binding& binding) override;

  const std::string& kernel_name() const noexcept { return kernel_name_; }
  const Context& context() const noexcept { return command_->context(); }

 private:
  std::shared_ptr<Command> command_;
  std::string kernel_name_;
  std::string library_path_;
  CUfunction kernel_ = nullptr;
  std::size_t block_max_ = 0;
};

/// The arguments of one launch: entry i of args() points to the bytes of argument i, copies the
/// encoder owns until it is destroyed after the launch.
class CommandEncoder final : public lumivane::CommandEncoder {
 public:
  /// `function` answers the launch geometry; it may be null where only the arguments matter.
  CommandEncoder(CUfunction kernel, const Function* function) : kernel_(kernel), function_(function) {}

  std::size_t get_block_max_size() const override;
  ComputeSize ask_compute_size(std::size_t width, std::size_t height, std::size_t depth) const override;
  using lumivane::CommandEncoder::ask_compute_size;
  using lumivane::CommandEncoder::set;

  void set(const gpu::Bool4& value, int index) override { set_bools(value.v, 4, index); }
  void set(const gpu::Bool3& value, int index) override { set_bools(value.v, 3, index); }
  void set(const gpu::Bool2& value, int index) override { set_bools(value.v, 2, index); }
  void set(const gpu::Int4& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::Int3& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::Int2& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::UInt4& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::UInt3& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::UInt2& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::Matrix4& value, int index) override { set_bytes(value.m, sizeof value.m, index); }
  void set(const gpu::Matrix3& value, int index) override { set_bytes(value.m, sizeof value.m, index); }
  void set(const gpu::Matrix2& value, int index) override { set_bytes(value.m, sizeof value.m, index); }
  void set(const gpu::Float4& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::Float3& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(const gpu::Float2& value, int index) override { set_bytes(value.v, sizeof value.v, index); }
  void set(bool value, int index) override {
    const std::uint8_t byte = value ? 1 : 0;
    set_bytes(&byte, 1, index);
  }

  void set_bytes(const void* data, std::size_t size, int index) override;
  void set(const std::shared_ptr<MemoryHolder>& memory, int index) override;
  void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

  /// The parameter array of the launch.
  std::vector<void*>& args() noexcept { return args_; }
  /// The bytes the kernel receives for an index; empty when nothing is bound there.
  std::vector<std::uint8_t> bound_bytes(int index) const;
  /// The lowest index up to the highest bound one that nothing is bound to, or −1.
  int first_unbound() const noexcept;

 private:
  void set_bools(const bool* values, int count, int index);
  void store(void* pointer, std::size_t size, int index);

  CUfunction kernel_;
  const Function* function_;
  std::vector<void*> args_;
  std::vector<std::size_t> sizes_;
  std::vector<std::shared_ptr<void>> keep_alive_;
};

}  // namespace lumivane::cuda
