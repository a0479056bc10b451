/*
 * Resolves a CUDA stream to its context, device ordinal and limits, and caches the answer by queue
 * serial so that later bindings of the stream skip the driver queries. A Context works on its own
 * copy of the DeviceRef, so erasing the cache entry does not disturb it. The driver keeps a stack
 * of current contexts per thread, so push and pop must pair on one thread, which ContextScope does
 * for its callers.
 */
#include "Context.hpp"

#include <cuda_runtime_api.h>

#include <map>
#include <mutex>

#include "Driver.hpp"
#include "Error.hpp"
#include "lumivane/gpu/queue_serial.hpp"

namespace lumivane::cuda {
namespace {

// The bindings of the streams seen so far, by queue serial.
struct ContextCache {
  std::mutex mutex;
  std::map<QueueSerial, DeviceRef> streams;
  // Declared last so that it is destroyed first, while the mutex and the map its callback uses
  // still exist.
  QueueWatch watch{[this](QueueSerial serial) {
    std::lock_guard lock(mutex);
    streams.erase(serial);
  }};
};

ContextCache& context_cache() {
  static ContextCache cache;
  return cache;
}

}  // namespace

DeviceRef device_limits(const cudaDeviceProp& properties) {
  DeviceRef ref;
  ref.half_texture = properties.major >= 5;
  ref.max_threads_per_block = static_cast<std::size_t>(properties.maxThreadsPerBlock);
  ref.max_threads_dim = {properties.maxThreadsDim[0], properties.maxThreadsDim[1], properties.maxThreadsDim[2]};
  ref.max_texture_1d = {properties.maxTexture1D, 1, 1};
  ref.max_texture_2d = {properties.maxTexture2D[0], properties.maxTexture2D[1], 1};
  ref.max_texture_3d = {properties.maxTexture3D[0], properties.maxTexture3D[1], properties.maxTexture3D[2]};
  ref.max_blocks_per_multiprocessor = static_cast<std::size_t>(properties.maxBlocksPerMultiProcessor);
  ref.name = properties.name;
  return ref;
}

Context::Context(const void* command_queue) : stream_(static_cast<CUstream>(const_cast<void*>(command_queue))) {
  const QueueSerial serial = queue_serial(command_queue);
  auto& cache = context_cache();
  // Held to the end of the constructor, so a second thread binding the same new stream waits and
  // then finds the entry.
  std::lock_guard lock(cache.mutex);
  if (const auto found = cache.streams.find(serial); found != cache.streams.end()) {
    device_ref_ = found->second;
    return;
  }
  check(driver::stream_get_ctx(stream_, &device_ref_.context),
        "cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)");
  check(driver::ctx_push_current(device_ref_.context), "cuCtxPushCurrent(get_command_context())");
  CUdevice device = 0;
  // The query answers for the current context, hence the push before it. Both results are checked
  // only after the pop, so a failed query still restores the caller's context before the throw.
  const CUresult got_device = driver::ctx_get_device(&device);
  CUcontext popped = nullptr;
  const CUresult restored = driver::ctx_pop_current(&popped);
  check(got_device, "cuCtxGetDevice(&device_ref_.device_id)");
  check(restored, "cuCtxPopCurrent(&(device_ref_.context))");

  cudaDeviceProp properties{};
  // A failed query does not throw: it leaves zero limits, an empty name and no half textures.
  if (cudaGetDeviceProperties(&properties, static_cast<int>(device)) != cudaSuccess) properties = cudaDeviceProp{};
  // device_limits returns a fresh DeviceRef with a null context, so the context is carried across
  // the assignment.
  const CUcontext context = device_ref_.context;
  device_ref_ = device_limits(properties);
  device_ref_.context = context;
  device_ref_.device_id = static_cast<int>(device);
  cache.streams.emplace(serial, device_ref_);
}

void Context::push() const {
  check(driver::ctx_push_current(device_ref_.context), "cuCtxPushCurrent(get_command_context())");
}

void Context::pop() const {
  CUcontext popped = nullptr;
  check(driver::ctx_pop_current(&popped), "cuCtxPopCurrent(&(device_ref_.context))");
}

std::array<std::uint64_t, 3> max_texture_size(const DeviceRef& device, int type) noexcept {
  const std::array<int, 3>* limits = nullptr;
  switch (type) {
    case 0:
      limits = &device.max_texture_1d;
      break;
    case 1:
      limits = &device.max_texture_2d;
      break;
    case 2:
      limits = &device.max_texture_3d;
      break;
    default:
      return {1, 1, 1};
  }
  return {static_cast<std::uint64_t>((*limits)[0]), static_cast<std::uint64_t>((*limits)[1]),
          static_cast<std::uint64_t>((*limits)[2])};
}

void Context::memory_info(std::size_t& free_bytes, std::size_t& total_bytes) const noexcept {
  free_bytes = 0;
  total_bytes = 0;
  // Nothing was pushed on failure, so there is nothing to pop and both counts stay zero.
  if (driver::ctx_push_current(device_ref_.context) != CUDA_SUCCESS) return;
  if (cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) free_bytes = total_bytes = 0;
  CUcontext popped = nullptr;
  driver::ctx_pop_current(&popped);
}

ContextScope::~ContextScope() {
  CUcontext popped = nullptr;
  driver::ctx_pop_current(&popped);
}

}  // namespace lumivane::cuda
