/*
 * Binds a named kernel to a command and launches it on that command's stream. Construction finds
 * the kernel through the kernel cache; execute makes the queue's context current, lets the
 * caller's binding fill a new encoder and return a size, derives grid and block from it, and
 * passes everything to launch. The encoder stores addresses rather than values, so it also owns or
 * shares whatever they point to and must outlive the driver call. launch reaches CUDA only through
 * LaunchApi.
 */
#include "Function.hpp"

#include <cuda_runtime_api.h>
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Driver.hpp"
#include "Error.hpp"
#include "KernelCache.hpp"
#include "TextureWrappers.hpp"
#include "lumivane/gpu/queue_serial.hpp"

namespace lumivane::cuda {
namespace {

// The CUDA build carries no kernel module inside the library; the module file is the only source.
std::string_view embedded_module_source() noexcept { return {}; }

// Texture arguments are passed as the wrapper's own bytes.
std::size_t wrapper_size(const nvcc::texture& wrapper) noexcept {
  // The size is recorded for bound_bytes; launch hands the driver only the addresses. Type 1 and
  // any unlisted type take the default.
  switch (wrapper.get_type()) {
    case 0:
      return 80;
    case 2:
      return 104;
    default:
      return 96;
  }
}

}  // namespace

CommandEncoder::ComputeSize compute_size(const DeviceRef& device, std::size_t width, std::size_t height,
                                         std::size_t depth) noexcept {
  // Both limits are std::size_t, so swapping them would still compile: blocks per multiprocessor
  // goes first, threads per block second.
  const LaunchGeometry g =
      launch_geometry(device.max_blocks_per_multiprocessor, device.max_threads_per_block, width, height, depth);
  CommandEncoder::ComputeSize result;
  result.grid = {g.grid[0], g.grid[1], g.grid[2]};
  result.block = {g.block[0], g.block[1], g.block[2]};
  result.threads_in_grid = g.threads_in_grid;
  return result;
}

std::string default_library_path() {
  // Asks the loader which binary contains this function, then steps out of that binary's folder:
  // /opt/app/lib/libx.so gives /opt/app/Resources/default.fatbin. The path is empty when the
  // loader cannot tell.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&default_library_path), &info) == 0 || !info.dli_fname) return {};
  const std::filesystem::path module = std::filesystem::absolute(info.dli_fname);
  return (module.parent_path().parent_path() / "Resources" / "default.fatbin").string();
}

Function::Function(std::shared_ptr<Command> command, std::string kernel_name, std::string library_path)
    : command_(std::move(command)), kernel_name_(std::move(kernel_name)), library_path_(std::move(library_path)) {
  const Context& ctx = command_->context();
  // Modules load into the current context, so the queue's context must be current before the cache
  // is asked for the kernel.
  ContextScope scope(ctx);
  block_max_ = ctx.device().max_threads_per_block;

  const std::string path = library_path_.empty() ? default_library_path() : library_path_;
  kernel_ = KernelCache::instance().find(queue_serial(ctx.get_cu_command_queue()), kernel_name_, path,
                                         embedded_module_source());
}

CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height, std::size_t depth) const {
  return compute_size(context().device(), width, height, depth);
}

void Function::execute(const lumivane::Function::Binding& binding) {
  const Context& ctx = context();
  // Declared before the encoder, so the encoder and the holders it releases go away while the
  // context is still current.
  ContextScope scope(ctx);
  CommandEncoder encoder(kernel_, this);
  // Has to run before launch: the binding stores the arguments as a side effect and returns the
  // size from which grid and block are derived.
  const lumivane::CommandEncoder::Size size = binding(encoder);
  launch(cuda_launch_api(), kernel_, encoder.ask_compute_size(size), ctx.get_cu_command_queue(), encoder,
         command_->get_wait_completed(), kernel_name_);
}

// ---- Launch ------------------------------------------------------------------------------------

namespace {

class CudaLaunchApi final : public LaunchApi {
 public:
  int launch(CUfunction kernel, const lumivane::CommandEncoder::ComputeSize& size, CUstream stream,
             void** args) override {
    return driver::launch_kernel(kernel, static_cast<unsigned>(size.grid.width),
                                 static_cast<unsigned>(size.grid.height), static_cast<unsigned>(size.grid.depth),
                                 static_cast<unsigned>(size.block.width), static_cast<unsigned>(size.block.height),
                                 static_cast<unsigned>(size.block.depth), 0, stream, args, nullptr);
  }
  int event_create(cudaEvent_t* event) override { return cudaEventCreate(event); }
  int event_record(cudaEvent_t event, CUstream stream) override { return cudaEventRecord(event, stream); }
  int event_synchronize(cudaEvent_t event) override { return cudaEventSynchronize(event); }
  void event_destroy(cudaEvent_t event) noexcept override { cudaEventDestroy(event); }
};

// Destroys the launch's wait event however the wait ends.
struct Event {
  LaunchApi& api;
  cudaEvent_t event = nullptr;
  ~Event() {
    // Still null when event_create failed without making an event, so there is nothing to destroy.
    if (event) api.event_destroy(event);
  }
};

}  // namespace

LaunchApi& cuda_launch_api() {
  static CudaLaunchApi api;
  return api;
}

void launch(LaunchApi& api, CUfunction kernel, const lumivane::CommandEncoder::ComputeSize& size, CUstream stream,
            CommandEncoder& encoder, bool wait, const std::string& kernel_name) {
  // With only indices 0 and 2 bound, slot 1 is null and the error names argument 1.
  if (const int missing = encoder.first_unbound(); missing >= 0) {
    // The driver would read the parameter through a null pointer.
    throw std::runtime_error(string_format("Kernel argument %d of %s is not bound", missing, kernel_name.c_str()));
  }
  check(api.launch(kernel, size, stream, encoder.args().data()),
        "cuLaunchKernel( kernel_, compute_size.grid.width, compute_size.grid.height, compute_size.grid.depth, "
        "compute_size.block.width, compute_size.block.height, compute_size.block.depth, 0, "
        "command_->get_cu_command_queue(), encoder->args_.data(), nullptr)",
        kernel_name);
  // Without the wait the function returns once the launch is queued, so an error during the
  // kernel's run does not show up here.
  if (!wait) return;
  // The event goes on the command's own stream: on the legacy default stream it would wait for
  // other renders' work too, or not at all for work on a non-blocking stream.
  Event stop{api};
  check(api.event_create(&stop.event), "cudaEventCreate(&stop)", kernel_name);
  // Recorded after the launch on the same stream, so the event completes only when the kernel and
  // all work queued before it on that stream are done.
  check(api.event_record(stop.event, stream), "cudaEventRecord(stop, command_->get_cu_command_queue())", kernel_name);
  check(api.event_synchronize(stop.event), "cudaEventSynchronize(stop)", kernel_name);
}

// ---- Encoder ------------------------------------------------------------------------------------

std::size_t CommandEncoder::get_block_max_size() const { return function_ ? function_->get_block_max_size() : 0; }

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
  // Without a function the limits come from a default DeviceRef, where both are zero.
  return function_ ? function_->ask_compute_size(width, height, depth)
                   : compute_size(DeviceRef{}, width, height, depth);
}

// Accepts indices in any order and ignores negative ones. Index 2 on an empty encoder grows both
// arrays to three and leaves slots 0 and 1 null until they are bound. Storing to an index again
// replaces its address and size, and the two arrays keep equal lengths.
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
  // The argument is copied because the caller's buffer may be gone by the time of the launch. An
  // empty argument still gets one byte, so its slot holds a real address and counts as bound.
  std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size) std::memcpy(copy.get(), data, size);
  store(copy.get(), size, index);
  // Moving the shared pointer does not move the bytes, so the address just stored stays valid
  // until the encoder is destroyed.
  keep_alive_.push_back(std::move(copy));
}

void CommandEncoder::set_bools(const bool* values, int count, int index) {
  // Each bool is widened to a 32-bit word: true, false, true becomes 1, 0, 1 in 12 bytes. The
  // buffer holds four words, so count must lie between 0 and 4.
  std::uint32_t words[4] = {};
  for (int i = 0; i < count; ++i) words[i] = values[i] ? 1u : 0u;
  set_bytes(words, sizeof(std::uint32_t) * static_cast<std::size_t>(count), index);
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& memory, int index) {
  // An empty holder leaves the slot as it was, so an index that was never bound stays unbound.
  if (!memory) return;
  // The driver reads each parameter through its slot, so this must be the address of a CUdeviceptr
  // value, not the device address itself.
  store(memory->get_pointer(), sizeof(CUdeviceptr), index);
  keep_alive_.push_back(memory);
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
  if (!texture) return;
  auto* wrapper = static_cast<nvcc::texture*>(texture->get_memory());
  // A texture without a wrapper stores null, which first_unbound then reports as a missing
  // argument.
  store(wrapper, wrapper ? wrapper_size(*wrapper) : 0, index);
  keep_alive_.push_back(texture);
}

std::vector<std::uint8_t> CommandEncoder::bound_bytes(int index) const {
  // An index out of range and an unbound slot both give an empty result, the same as an argument
  // of size zero.
  if (index < 0 || static_cast<std::size_t>(index) >= args_.size() || !args_[index]) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(args_[index]);
  return {bytes, bytes + sizes_[index]};
}

int CommandEncoder::first_unbound() const noexcept {
  // Covers the slots up to the highest index stored so far; an encoder with no arguments also
  // gives -1.
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (!args_[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace lumivane::cuda
