/*
 * Lends command queues by device id and takes them back. DeviceCache holds the items, each with
 * one context and its queues, and a queue is only marked through in_use between loans, not
 * destroyed. The cache's mutex is taken before an item's, so an item must not call back into the
 * cache.
 */
#pragma once

#include <CL/cl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "lumivane/gpu/impl/platform.hpp"
#include "lumivane/gpu/opencl/cl_helper.hpp"

namespace lumivane::opencl {

// Finishes and releases its queue on destruction, so a copy would release the same handle twice;
// share it through shared_ptr.
struct gpu_command_queue_item {
  bool in_use = false;
  cl_command_queue command_queue = nullptr;
  ~gpu_command_queue_item();
};

/// One OpenCL context of one device with its 16 command queues.
class gpu_device_item {
 public:
  static constexpr int kQueueCount = 16;

  explicit gpu_device_item(std::shared_ptr<clHelper::Device> device);
  ~gpu_device_item();
  gpu_device_item(const gpu_device_item&) = delete;
  gpu_device_item& operator=(const gpu_device_item&) = delete;

  cl_command_queue acquire_queue();
  bool release_queue(const void* queue);
  const std::shared_ptr<clHelper::Device>& device() const noexcept { return device_; }

 private:
  std::shared_ptr<clHelper::Device> device_;
  cl_context context_ = nullptr;
  std::vector<std::shared_ptr<gpu_command_queue_item>> queues_;
  std::mutex mutex_;
};

class DeviceCache final : public impl::gpu_device_cache {
 public:
  /// `types`: the library types admitted into the pool.
  DeviceCache(std::vector<std::shared_ptr<clHelper::Device>> devices, int types);

  std::vector<const void*> get_device_list(int flags) const override;
  const void* get_device(std::int64_t id) const override;
  const void* get_default_device() const override;
  const void* get_command_queue(std::int64_t device_id) override;
  const void* get_default_command_queue() override;
  bool return_command_queue(const void* command_queue) override;

  std::size_t item_count() const;

 private:
  std::vector<std::shared_ptr<clHelper::Device>> devices_;
  // Starts with one item per admitted device and only grows, so one device may have several items.
  std::vector<std::shared_ptr<gpu_device_item>> items_;
  mutable std::mutex mutex_;
};

}  // namespace lumivane::opencl
