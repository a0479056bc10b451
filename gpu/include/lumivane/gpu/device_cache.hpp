#pragma once
// The process-wide pool of GPU devices and the command queues it lends.

#include <cstdint>
#include <memory>
#include <vector>

namespace lumivane {

namespace device {
/// Library device type flags.
enum Type : int {
  gpu = 2,
  cpu = 4,
  other = 8,
};
/// The device's id (OpenCL: the cl_device_id value; CUDA: the ordinal); -1 for an empty handle.
std::int64_t get_id(const void* device_handle);
}  // namespace device

namespace impl {
class gpu_device_cache;
}

class gpu_device_cache {
 public:
  /// Enumerates the devices of the linked back end; throws `std::runtime_error` when that fails.
  gpu_device_cache();

  virtual std::vector<const void*> get_device_list(int flags) const;
  /// GPU and CPU devices.
  virtual std::vector<const void*> get_device_list() const;
  virtual const void* get_device(std::int64_t id) const;
  virtual const void* get_default_device() const;
  /// A free queue of the device, marked in use; the pool grows by a further context when all are lent.
  virtual const void* get_command_queue(std::int64_t device_id);
  virtual const void* get_default_command_queue();
  /// True when the pool owns the queue, which is free again.
  virtual bool return_command_queue(const void* command_queue);
  virtual ~gpu_device_cache();

 private:
  std::shared_ptr<impl::gpu_device_cache> impl_;
};

/// A queue borrowed from a pool for one scope and returned when the scope ends.
class BorrowedQueue {
 public:
  BorrowedQueue(gpu_device_cache& pool, std::int64_t device_id)
      : pool_(&pool), queue_(pool.get_command_queue(device_id)) {}
  explicit BorrowedQueue(gpu_device_cache& pool) : pool_(&pool), queue_(pool.get_default_command_queue()) {}
  BorrowedQueue(const BorrowedQueue&) = delete;
  BorrowedQueue& operator=(const BorrowedQueue&) = delete;
  ~BorrowedQueue() {
    if (queue_) pool_->return_command_queue(queue_);
  }
  const void* get() const noexcept { return queue_; }
  explicit operator bool() const noexcept { return queue_ != nullptr; }

 private:
  gpu_device_cache* pool_;
  const void* queue_;
};

}  // namespace lumivane
