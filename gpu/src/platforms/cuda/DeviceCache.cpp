/*
 * Builds a pool of CUDA contexts, each with its own streams, and lends the streams out. The pool
 * starts with one entry per device; a request marks a free stream as in use, or adds an entry when
 * the device has none left, and a return clears the mark. Entries are only appended, so a device
 * handle, which is a raw entry address, stays valid as long as the pool. Locks are taken in one
 * order: the entry list first, then a single entry.
 */
#include "DeviceCache.hpp"

#include <cuda_runtime_api.h>

#include "Driver.hpp"
#include "Error.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/scope_guard.hpp"

namespace lumivane::cuda {
namespace {

class CudaDeviceSystem final : public DeviceSystem {
 public:
  int device_count() noexcept override {
    int count = 0;
    return cudaGetDeviceCount(&count) == cudaSuccess ? count : 0;
  }

  cudaDeviceProp properties(int device_id) noexcept override {
    cudaDeviceProp properties{};
    if (cudaGetDeviceProperties(&properties, device_id) != cudaSuccess) properties = cudaDeviceProp{};
    return properties;
  }

  void* create_context(int device_id) override {
    CUdevice device = 0;
    check(driver::device_get(&device, device_id), "cuDeviceGet(&device, device_id)");
    CUcontext context = nullptr;
    check(driver::ctx_create(&context, 0, device), "cuCtxCreate(&context, 0 , device_id)");
    return context;
  }

  void push_context(void* context) override {
    check(driver::ctx_push_current(static_cast<CUcontext>(context)), "cuCtxPushCurrent(context)");
  }

  void pop_context() override {
    CUcontext context = nullptr;
    check(driver::ctx_pop_current(&context), "cuCtxPopCurrent(&context)");
  }

  void* create_stream() override {
    cudaStream_t stream = nullptr;
    check(cudaStreamCreate(&stream), "cudaStreamCreate(&stream)");
    return stream;
  }

  void destroy_stream(void* stream) noexcept override { cudaStreamDestroy(static_cast<cudaStream_t>(stream)); }

  void destroy_context(void* context) noexcept override { driver::ctx_destroy(static_cast<CUcontext>(context)); }
};

}  // namespace

std::shared_ptr<DeviceSystem> make_device_system() { return std::make_shared<CudaDeviceSystem>(); }

gpu_device_item::~gpu_device_item() {
  // system is set only once the context exists, so an entry whose context creation threw has
  // nothing to release. Streams are destroyed before the context they were made in.
  if (!system) return;
  for (const auto& queue : queues) system->destroy_stream(queue->command_queue);
  if (context) system->destroy_context(context);
}

DevicePool::DevicePool(std::shared_ptr<DeviceSystem> system) : system_(std::move(system)) {
  const int count = system_->device_count();
  for (int id = 0; id < count; ++id) entries_.push_back(make_entry(id));
  // The strict comparison keeps the earlier device on a tie: multiprocessor counts 20, 46, 46
  // select index 1. With no devices the index stays 0, which is why get_default_device tests for
  // an empty list.
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    if (entries_[i]->device->properties.multiProcessorCount >
        entries_[default_index_]->device->properties.multiProcessorCount) {
      default_index_ = i;
    }
  }
}

std::shared_ptr<gpu_device_item> DevicePool::make_entry(int device_id) const {
  auto entry = std::make_shared<gpu_device_item>();
  entry->device = std::make_shared<device_helper>();
  entry->device->id = device_id;
  entry->device->properties = system_->properties(device_id);
  entry->context = system_->create_context(device_id);
  // From here on the entry owns what was made, so a failure below releases it with the entry.
  entry->system = system_;
  // A stream belongs to the context that is current when it is created, so this entry's context
  // has to be current for the loop below.
  system_->push_context(entry->context);
  {
    // Runs only when stream creation throws. On success the pop after this block does the work,
    // where its own failure can still be thrown.
    const OnFailure pop([this] {
      try {
        system_->pop_context();
      } catch (const std::exception& e) {
        // The stream failure is the one worth reporting.
        LUMIVANE_LOG("cuda::DevicePool::make_entry: %s", e.what());
      }
    });
    for (std::size_t i = 0; i < kQueuesPerEntry; ++i) {
      auto queue = std::make_shared<gpu_command_queue_item>();
      queue->command_queue = system_->create_stream();
      entry->queues.push_back(std::move(queue));
    }
  }
  system_->pop_context();
  return entry;
}

const void* DevicePool::lend_from(gpu_device_item& entry) const {
  // Borrowers hold the entry list lock only in shared mode, so several can reach the same entry at
  // once; this mutex keeps two of them from taking the same stream.
  std::lock_guard lock(entry.mutex);
  for (const auto& queue : entry.queues) {
    if (!queue->in_use) {
      queue->in_use = true;
      return queue->command_queue;
    }
  }
  return nullptr;
}

std::vector<const void*> DevicePool::get_device_list(unsigned flags) const {
  std::vector<const void*> list;
  // Only the GPU bit matters: the default flags, 2 | 4 = 6, list the devices, while 4 or 8 alone
  // gives an empty list.
  if ((flags & kDeviceGpu) == 0) return list;
  std::shared_lock lock(entries_mutex_);
  for (const auto& entry : entries_) list.push_back(entry.get());
  return list;
}

const void* DevicePool::get_device(int device_id) const {
  std::shared_lock lock(entries_mutex_);
  // The first match wins, so a device keeps the same handle after further entries are added for
  // it.
  for (const auto& entry : entries_) {
    if (entry->device->id == device_id) return entry.get();
  }
  return nullptr;
}

const void* DevicePool::get_default_device() const {
  std::shared_lock lock(entries_mutex_);
  return entries_.empty() ? nullptr : entries_[default_index_].get();
}

const void* DevicePool::get_command_queue(int device_id) {
  {
    // The common case needs only the shared lock, so borrowers do not wait for each other's walk
    // of the list.
    std::shared_lock lock(entries_mutex_);
    bool known = false;
    for (const auto& entry : entries_) {
      if (entry->device->id != device_id) continue;
      known = true;
      if (const void* queue = lend_from(*entry)) return queue;
    }
    // An unknown id ends here and never reaches make_entry.
    if (!known) return nullptr;
  }
  // A shared lock cannot be upgraded in place, so the block above releases it before the exclusive
  // one is taken.
  std::unique_lock lock(entries_mutex_);
  // Another thread may have returned a queue or grown the device while the lock was free.
  for (const auto& entry : entries_) {
    if (entry->device->id != device_id) continue;
    if (const void* queue = lend_from(*entry)) return queue;
  }
  // With all 16 streams of a device lent out, the 17th request builds a second entry and gets its
  // first stream. If make_entry throws, the list is unchanged. The exclusive lock is still held at
  // the return, so no other thread can take the new streams first.
  entries_.push_back(make_entry(device_id));
  return lend_from(*entries_.back());
}

const void* DevicePool::get_default_command_queue() {
  const void* device = get_default_device();
  return device ? get_command_queue(device_id(device)) : nullptr;
}

bool DevicePool::return_command_queue(const void* queue) {
  std::shared_lock lock(entries_mutex_);
  for (const auto& entry : entries_) {
    std::lock_guard entry_lock(entry->mutex);
    bool holds = false;
    for (const auto& item : entry->queues) {
      if (item->command_queue == queue) {
        // Returning a stream that is already free changes nothing and still yields true.
        item->in_use = false;
        holds = true;
      }
    }
    if (holds) return true;
  }
  return false;
}

int DevicePool::device_id(const void* device_handle) noexcept {
  return device_handle ? static_cast<const gpu_device_item*>(device_handle)->device->id : -1;
}

}  // namespace lumivane::cuda
