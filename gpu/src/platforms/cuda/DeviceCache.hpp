#pragma once
// The CUDA pool of devices and command queues: one context and 16 streams per device entry,
// a further entry of the same device whenever all of its streams are lent out.

#include <driver_types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace lumivane::cuda {

/// The device calls the pool makes. The CUDA one is make_device_system(); tests pass a list of
/// made-up devices instead.
class DeviceSystem {
 public:
  virtual ~DeviceSystem() = default;
  /// A failed query counts as no device.
  virtual int device_count() noexcept = 0;
  /// Zero-filled, then queried; a failed query leaves zeros.
  virtual cudaDeviceProp properties(int device_id) noexcept = 0;
  virtual void* create_context(int device_id) = 0;
  virtual void push_context(void* context) = 0;
  virtual void pop_context() = 0;
  virtual void* create_stream() = 0;
  virtual void destroy_stream(void* stream) noexcept = 0;
  virtual void destroy_context(void* context) noexcept = 0;
};

std::shared_ptr<DeviceSystem> make_device_system();

struct device_helper {
  int id = -1;
  cudaDeviceProp properties{};
};

struct gpu_command_queue_item {
  bool in_use = false;
  void* command_queue = nullptr;
};

/// One context of one device with its streams. The handle the pool gives out for a device is the
/// address of its entry.
struct gpu_device_item {
  std::shared_ptr<device_helper> device;
  void* context = nullptr;
  std::vector<std::shared_ptr<gpu_command_queue_item>> queues;
  std::mutex mutex;  // guards the in-use flags of the queues
  std::shared_ptr<DeviceSystem> system;

  gpu_device_item() = default;
  gpu_device_item(const gpu_device_item&) = delete;
  gpu_device_item& operator=(const gpu_device_item&) = delete;
  ~gpu_device_item();
};

inline constexpr std::size_t kQueuesPerEntry = 16;

/// Device type flags of the device lists; every CUDA device is a GPU.
enum DeviceTypeFlag : unsigned { kDeviceGpu = 2, kDeviceCpu = 4, kDeviceOther = 8 };

class DevicePool {
 public:
  explicit DevicePool(std::shared_ptr<DeviceSystem> system = make_device_system());
  DevicePool(const DevicePool&) = delete;
  DevicePool& operator=(const DevicePool&) = delete;

  std::vector<const void*> get_device_list(unsigned flags = kDeviceGpu | kDeviceCpu) const;
  const void* get_device(int device_id) const;
  const void* get_default_device() const;
  /// A free stream of the device, now lent out; empty when the pool has no such device.
  const void* get_command_queue(int device_id);
  const void* get_default_command_queue();
  /// True when the pool made the queue.
  bool return_command_queue(const void* queue);

  /// The device ordinal of a handle, −1 for an empty one.
  static int device_id(const void* device_handle) noexcept;

 private:
  std::shared_ptr<gpu_device_item> make_entry(int device_id) const;
  const void* lend_from(gpu_device_item& entry) const;

  std::shared_ptr<DeviceSystem> system_;
  // Walks share the lock; growth of the entry list takes it alone.
  mutable std::shared_mutex entries_mutex_;
  std::vector<std::shared_ptr<gpu_device_item>> entries_;
  std::size_t default_index_ = 0;
};

}  // namespace lumivane::cuda
