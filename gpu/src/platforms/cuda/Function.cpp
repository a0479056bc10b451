#include "Function.hpp"

#include "Driver.hpp"
#include "Error.hpp"
#include "KernelCache.hpp"
#include "TextureWrappers.hpp"

#include <cuda_runtime_api.h>
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace lumivane::cuda {
namespace {

// The CUDA build carries no kernel module inside the library; the module file is the only source.
std::string_view embedded_module_source() noexcept { return {}; }

// Texture arguments are passed as the wrapper's own bytes.
std::size_t wrapper_size(const nvcc::texture& wrapper) noexcept {
  switch (wrapper.get_type()) {
    case 0: return 80;
    case 2: return 104;
    default: return 96;
  }
}

// Holds the launch's wait event and destroys it however the wait ends.
struct Event {
  cudaEvent_t event = nullptr;
  ~Event() {
    if (event) cudaEventDestroy(event);
  }
};

}  // namespace

CommandEncoder::ComputeSize compute_size(const DeviceRef& device, std::size_t width, std::size_t height,
                                         std::size_t depth) noexcept {
  const LaunchGeometry g =
      launch_geometry(device.max_blocks_per_multiprocessor, device.max_threads_per_block, width, height, depth);
  CommandEncoder::ComputeSize result;
  result.grid = {g.grid[0], g.grid[1], g.grid[2]};
  result.block = {g.block[0], g.block[1], g.block[2]};
  result.threads_in_grid = g.threads_in_grid;
  return result;
}

std::string default_library_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&default_library_path), &info) == 0 || !info.dli_fname) return {};
  const std::filesystem::path module = std::filesystem::absolute(info.dli_fname);
  return (module.parent_path().parent_path() / "Resources" / "default.fatbin").string();
}

Function::Function(std::shared_ptr<Command> command, std::string kernel_name, std::string library_path)
    : command_(std::move(command)), kernel_name_(std::move(kernel_name)), library_path_(std::move(library_path)) {
  const Context& ctx = command_->context();
  ContextScope scope(ctx);
  block_max_ = ctx.device().max_threads_per_block;

  const std::string path = library_path_.empty() ? default_library_path() : library_path_;
  kernel_ = KernelCache::instance().find(ctx.get_cu_command_queue(), kernel_name_, path, embedded_module_source());
}

CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return compute_size(context().device(), width, height, depth);
}

void Function::execute(const lumivane::Function::Binding& binding) {
  const Context& ctx = context();
  ContextScope scope(ctx);
  auto encoder = std::make_shared<CommandEncoder>(kernel_, this);
  const lumivane::CommandEncoder::Size size = binding(*encoder);
  const lumivane::CommandEncoder::ComputeSize compute_size = encoder->ask_compute_size(size);
  if (const int missing = encoder->first_unbound(); missing >= 0) {
    // The driver would read the parameter through a null pointer.
    throw std::runtime_error(string_format("Kernel argument %d of %s is not bound", missing, kernel_name_.c_str()));
  }
  check(driver::launch_kernel(kernel_, static_cast<unsigned>(compute_size.grid.width),
                              static_cast<unsigned>(compute_size.grid.height),
                              static_cast<unsigned>(compute_size.grid.depth),
                              static_cast<unsigned>(compute_size.block.width),
                              static_cast<unsigned>(compute_size.block.height),
                              static_cast<unsigned>(compute_size.block.depth), 0, ctx.get_cu_command_queue(),
                              encoder->args().data(), nullptr),
        "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, compute_size.grid.depth, "
        "compute_size.block.width, compute_size.block.height, compute_size.block.depth, 0, "
        "command_->get_cu_command_queue(), encoder->args_.data(), nullptr)",
        kernel_name_);
  if (!command_->get_wait_completed()) return;
  // The event goes on the command's own stream: on the legacy default stream it would wait for
  // other renders' work too, or not at all for work on a non-blocking stream.
  Event stop;
  check(cudaEventCreate(&stop.event), "cudaEventCreate(&stop)", kernel_name_);
  check(cudaEventRecord(stop.event, ctx.get_cu_command_queue()), "cudaEventRecord(stop, command_->get_cu_command_queue())",
        kernel_name_);
  check(cudaEventSynchronize(stop.event), "cudaEventSynchronize(stop)", kernel_name_);
}

// ---- Encoder ------------------------------------------------------------------------------------

std::size_t CommandEncoder::get_block_max_size() const { return function_ ? function_->get_block_max_size() : 0; }

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
  return function_ ? function_->ask_compute_size(width, height, depth) : compute_size(DeviceRef{}, width, height, depth);
}

void CommandEncoder::store(void* pointer, std::size_t size, int index) {
  if (index < 0) return;
  const auto slot = static_cast<std::size_t>(index);
  if (args_.size() <= slot) {
    args_.resize(slot + 1, nullptr);
    sizes_.resize(slot + 1, 0);
  }
  args_[slot] = pointer;
  sizes_[slot] = size;
}

void CommandEncoder::set_bytes(const void* data, std::size_t size, int index) {
  std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size) std::memcpy(copy.get(), data, size);
  store(copy.get(), size, index);
  keep_alive_.push_back(std::move(copy));
}

void CommandEncoder::set_bools(const bool* values, int count, int index) {
  std::uint32_t words[4] = {};
  for (int i = 0; i < count; ++i) words[i] = values[i] ? 1u : 0u;
  set_bytes(words, sizeof(std::uint32_t) * static_cast<std::size_t>(count), index);
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& memory, int index) {
  if (!memory) return;
  store(memory->get_pointer(), sizeof(CUdeviceptr), index);
  keep_alive_.push_back(memory);
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
  if (!texture) return;
  auto* wrapper = static_cast<nvcc::texture*>(texture->get_memory());
  store(wrapper, wrapper ? wrapper_size(*wrapper) : 0, index);
  keep_alive_.push_back(texture);
}

std::vector<std::uint8_t> CommandEncoder::bound_bytes(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= args_.size() || !args_[index]) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(args_[index]);
  return {bytes, bytes + sizes_[index]};
}

int CommandEncoder::first_unbound() const noexcept {
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (!args_[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace lumivane::cuda
