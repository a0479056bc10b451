/*
 * Plugs OpenCL into the GPU layer through a factory object that builds commands, functions,
 * textures, memory and device caches. The single instance registers itself while static objects
 * are initialised. It keeps no state of its own: built kernels and programs are cached elsewhere
 * and dropped together by release_programs under the launch mutex.
 */
#include <cstdlib>
#include <cstring>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "platforms/opencl/device_cache.hpp"
#include "platforms/opencl/function.hpp"
#include "platforms/opencl/holders.hpp"
#include "platforms/opencl/program.hpp"

namespace lumivane::opencl {

int admitted_device_types() {
  const char* setting = std::getenv("LUMIVANE_OPENCL_DEVICES");
  // The match is exact: "all" admits three kinds of device, while "ALL", an empty value or an
  // unset variable leaves GPUs only.
  if (setting && std::strcmp(setting, "all") == 0) return lumivane::device::gpu | lumivane::device::cpu | lumivane::device::other;
  return lumivane::device::gpu;
}

void release_programs() {
  // release_program_cache requires its caller to hold this mutex, which also keeps launches from
  // using a kernel meanwhile.
  std::lock_guard lock(launch_mutex());
  // Kernels hold their programs.
  release_kernels();
  release_program_cache();
}

namespace {

class Platform final : public impl::Platform {
 public:
  const char* name() const override { return "OpenCL"; }

  std::shared_ptr<impl::Command> make_command(const void* command_queue, bool wait_until_completed) override {
    return std::make_shared<opencl::Command>(command_queue, wait_until_completed);
  }

  std::shared_ptr<impl::Function> make_function(const std::shared_ptr<impl::Command>& command,
                                                const std::string& kernel_name,
                                                const std::string& library_path) override {
    // The cast is unchecked, so the command must come from make_command of this same platform.
    return std::make_shared<opencl::Function>(std::static_pointer_cast<opencl::Command>(command), kernel_name,
                                              library_path);
  }

  std::shared_ptr<lumivane::TextureHolder> make_texture(const void* command_queue, const TextureDesc& desc,
                                                        const void* from_memory, bool is_device_buffer) override {
    return std::make_shared<opencl::TextureHolder>(command_queue, desc, from_memory, is_device_buffer);
  }

  std::shared_ptr<lumivane::MemoryHolder> make_memory(const void* command_queue, const void* buffer,
                                                      std::size_t length, int flags) override {
    return std::make_shared<opencl::MemoryHolder>(command_queue, buffer, length, flags);
  }

  std::shared_ptr<lumivane::MemoryHolder> wrap_memory(const void* command_queue, void* device_memory) override {
    return std::make_shared<opencl::MemoryHolder>(command_queue, device_memory);
  }

  std::shared_ptr<impl::gpu_device_cache> make_device_cache() override {
    return std::make_shared<DeviceCache>(clHelper::all_devices(), admitted_device_types());
  }

  std::int64_t get_device_id(const void* device_handle) const override { return device::get_id(device_handle); }

  // A held queue keeps its address: no later queue can be made there while the registry knows it.
  bool hold_queue(const void* command_queue) override {
    // Each successful hold takes one reference that release_queue must give back; a null queue is
    // refused before the driver sees it.
    return command_queue && clRetainCommandQueue(queue_of(command_queue)) == CL_SUCCESS;
  }
  void release_queue(const void* command_queue) override { clReleaseCommandQueue(queue_of(command_queue)); }
  // The same value for every queue: a held queue is already told apart by its address.
  std::uint64_t queue_identity(const void*) override { return 0; }

 private:
  static cl_command_queue queue_of(const void* command_queue) {
    return static_cast<cl_command_queue>(const_cast<void*>(command_queue));
  }
};

Platform& instance() {
  // Built on first use, so it exists when the initialiser of registered below asks for it.
  static Platform platform;
  return platform;
}

const bool registered = (impl::register_platform(instance()), true);

}  // namespace
}  // namespace lumivane::opencl

// Referenced by the link options of the back end's target so that the registration above is
// always linked in.
extern "C" __attribute__((visibility("default"), used)) const int lumivane_gpu_opencl_anchor = 1;
