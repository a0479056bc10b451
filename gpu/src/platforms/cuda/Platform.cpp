// Registers the CUDA back end with the neutral GPU object model.

#include "lumivane/gpu/impl/platform.hpp"

#include "DeviceCache.hpp"
#include "Driver.hpp"
#include "Function.hpp"
#include "Memory.hpp"
#include "Texture.hpp"

namespace lumivane::cuda {
namespace {

// Fits a DevicePool to the neutral cache interface, narrowing 64-bit device ids to int and casting
// the flags to unsigned. The pool is a member, so it lives as long as the adapter.
class DeviceCacheAdapter final : public impl::gpu_device_cache {
 public:
  DeviceCacheAdapter() = default;
  std::vector<const void*> get_device_list(int flags) const override {
    return pool_.get_device_list(static_cast<unsigned>(flags));
  }
  const void* get_device(std::int64_t id) const override { return pool_.get_device(static_cast<int>(id)); }
  const void* get_default_device() const override { return pool_.get_default_device(); }
  const void* get_command_queue(std::int64_t device_id) override {
    return pool_.get_command_queue(static_cast<int>(device_id));
  }
  const void* get_default_command_queue() override { return pool_.get_default_command_queue(); }
  bool return_command_queue(const void* command_queue) override { return pool_.return_command_queue(command_queue); }

 private:
  DevicePool pool_;
};

// Makes the CUDA objects behind the neutral interfaces. It has no data members of its own, and
// what it makes belongs to the returned shared_ptr. Failures in the constructors, such as a
// zero-length allocation, reach the caller as exceptions.
class CudaPlatform final : public impl::Platform {
 public:
  const char* name() const override { return "CUDA"; }

  std::shared_ptr<impl::Command> make_command(const void* command_queue, bool wait_until_completed) override {
    return std::make_shared<Command>(command_queue, wait_until_completed);
  }

  std::shared_ptr<impl::Function> make_function(const std::shared_ptr<impl::Command>& command,
                                                const std::string& kernel_name,
                                                const std::string& library_path) override {
    // The cast is not checked at run time: `command` must come from this platform's make_command,
    // or the Function would work on an object of another type.
    return std::make_shared<Function>(std::static_pointer_cast<Command>(command), kernel_name, library_path);
  }

  std::shared_ptr<lumivane::TextureHolder> make_texture(const void* command_queue, const TextureDesc& desc,
                                                        const void* from_memory, bool is_device_buffer) override {
    return std::make_shared<TextureHolder>(command_queue, desc, from_memory, is_device_buffer);
  }

  // The unnamed int has no effect here: the block comes from cudaMalloc whatever its value.
  std::shared_ptr<lumivane::MemoryHolder> make_memory(const void* command_queue, const void* buffer, std::size_t length,
                                                      int) override {
    return std::make_shared<MemoryHolder>(command_queue, buffer, length);
  }

  std::shared_ptr<lumivane::MemoryHolder> wrap_memory(const void* command_queue, void* device_memory) override {
    return std::make_shared<MemoryHolder>(command_queue, device_memory);
  }

  // Each call builds a separate adapter with its own DevicePool.
  std::shared_ptr<impl::gpu_device_cache> make_device_cache() override {
    return std::make_shared<DeviceCacheAdapter>();
  }

  std::int64_t get_device_id(const void* device_handle) const override { return DevicePool::device_id(device_handle); }

  // A stream cannot be held; its id, which the driver gives no other stream of the process, tells
  // a later stream at the same address from it.
  bool hold_queue(const void*) override { return false; }
  // There is nothing to undo, as hold_queue takes no hold.
  void release_queue(const void*) override {}
  std::uint64_t queue_identity(const void* command_queue) override {
    unsigned long long id = 0;
    // A result of 0 means that the driver gave no id for the stream.
    if (driver::stream_get_id(static_cast<CUstream>(const_cast<void*>(command_queue)), &id) != CUDA_SUCCESS) return 0;
    return id;
  }
};

// A local static is built on first use, so the platform exists when the initialiser of
// `registered` asks for it, whatever the order of static initialisation across source files.
CudaPlatform& platform_instance() {
  static CudaPlatform platform;
  return platform;
}

// Registration is a side effect of initialising this bool, so it happens during static
// initialisation without an explicit call.
const bool registered = [] {
  impl::register_platform(platform_instance());
  return true;
}();

}  // namespace
}  // namespace lumivane::cuda

// Referenced by the link option of the library's target so that the registration above is linked.
extern "C" __attribute__((used)) const bool* lumivane_gpu_cuda_anchor() { return &lumivane::cuda::registered; }
