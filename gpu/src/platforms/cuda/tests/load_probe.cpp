// A shared module built like the plug-in: the CUDA back end linked in, nothing exported but the
// probe. The load test opens it where no NVIDIA driver is installed.

#include "lumivane/gpu/device_cache.hpp"

extern "C" __attribute__((visibility("default"))) int lumivane_cuda_probe_device_count() {
  lumivane::gpu_device_cache pool;
  return static_cast<int>(pool.get_device_list().size());
}
