/*
 * Keeps a pool of OpenCL contexts and queues that grows on demand. The constructor filters the
 * devices by type and opens one item for each that passes; a request then takes a free queue from
 * an item of the wanted device, or opens a further item when none is free. A returned queue is
 * finished before its in_use flag is cleared, so it can be lent again. Calls for an unknown device
 * or queue give null or false, while failures to create a context or queue throw.
 */
#include "platforms/opencl/device_cache.hpp"

#include <stdexcept>

namespace lumivane::opencl {

gpu_command_queue_item::~gpu_command_queue_item() {
  if (!command_queue) return;
  // Work still queued at shutdown would otherwise be compiled and run by the driver's threads
  // while the process tears down the driver's own state.
  clFinish(command_queue);
  clReleaseCommandQueue(command_queue);
}

gpu_device_item::gpu_device_item(std::shared_ptr<clHelper::Device> device) : device_(std::move(device)) {
  cl_int result = CL_SUCCESS;
  context_ = clCreateContext(nullptr, 1, &device_->clDeviceID, nullptr, nullptr, &result);
  if (result != CL_SUCCESS || !context_) {
    throw std::runtime_error("Unable to create new OpenCL context for device: " + device_->name);
  }
  for (int i = 0; i < kQueueCount; ++i) {
    auto item = std::make_shared<gpu_command_queue_item>();
    item->command_queue = clCreateCommandQueueWithProperties(context_, device_->clDeviceID, nullptr, &result);
    if (result != CL_SUCCESS || !item->command_queue) {
      item->command_queue = nullptr;
      // The destructor does not run when a constructor throws, so the queues made so far and the
      // context are released by hand, queues first.
      queues_.clear();
      clReleaseContext(context_);
      throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device_->name);
    }
    queues_.push_back(std::move(item));
  }
}

gpu_device_item::~gpu_device_item() {
  queues_.clear();
  if (context_) clReleaseContext(context_);
}

cl_command_queue gpu_device_item::acquire_queue() {
  std::lock_guard lock(mutex_);
  for (auto& item : queues_) {
    if (!item->in_use) {
      item->in_use = true;
      return item->command_queue;
    }
  }
  return nullptr;
}

bool gpu_device_item::release_queue(const void* queue) {
  // Holds the item past the locked block, so that the wait below runs without this item's mutex.
  std::shared_ptr<gpu_command_queue_item> held;
  {
    std::lock_guard lock(mutex_);
    for (auto& item : queues_) {
      if (item->command_queue == queue) held = item;
    }
  }
  if (!held) return false;
  // The queue comes back empty: the next borrower starts clean, and no work is left for the
  // driver to compile while the process exits (PoCL crashes then). The queue stays marked in use
  // until it has finished, so nobody else takes it meanwhile.
  clFinish(held->command_queue);
  std::lock_guard lock(mutex_);
  held->in_use = false;
  return true;
}

DeviceCache::DeviceCache(std::vector<std::shared_ptr<clHelper::Device>> devices, int types) {
  for (auto& device : devices) {
    // The type is a bit mask: one shared bit with types admits the device. The vector was passed
    // by value, so moving out of it leaves the caller's pointers alone.
    if (device::get_type(device.get()) & types) devices_.push_back(std::move(device));
  }
  for (const auto& device : devices_) items_.push_back(std::make_shared<gpu_device_item>(device));
}

namespace {
bool has_id(const std::shared_ptr<clHelper::Device>& device, std::int64_t id) {
  return device && device->clDeviceID && device::get_id(device.get()) == id;
}
}  // namespace

std::vector<const void*> DeviceCache::get_device_list(int flags) const {
  std::vector<const void*> list;
  // No lock is needed, since devices_ does not change after construction; items_ does, so its
  // readers take the mutex.
  for (const auto& device : devices_) {
    if (device::get_type(device.get()) & flags) list.push_back(device.get());
  }
  return list;
}

const void* DeviceCache::get_device(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (has_id(item->device(), id)) return item->device().get();
  }
  return nullptr;
}

const void* DeviceCache::get_default_device() const {
  std::lock_guard lock(mutex_);
  return items_.empty() ? nullptr : items_.back()->device().get();
}

const void* DeviceCache::get_command_queue(std::int64_t device_id) {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (!has_id(item->device(), device_id)) continue;
    if (cl_command_queue queue = item->acquire_queue()) return queue;
  }
  // Reached when every queue of the device is lent. With 16 queues per item, the 17th simultaneous
  // request opens a second context, and memory objects made in the first cannot be used on its
  // queues.
  for (const auto& device : devices_) {
    if (!has_id(device, device_id)) continue;
    auto item = std::make_shared<gpu_device_item>(device);
    items_.push_back(item);
    return item->acquire_queue();
  }
  return nullptr;
}

const void* DeviceCache::get_default_command_queue() {
  // get_default_device drops the mutex before get_command_queue takes it again; holding it across
  // both would deadlock, as std::mutex is not recursive.
  const void* device = get_default_device();
  if (!device) return nullptr;
  return get_command_queue(device::get_id(device));
}

bool DeviceCache::return_command_queue(const void* command_queue) {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    if (item->release_queue(command_queue)) return true;
  }
  return false;
}

std::size_t DeviceCache::item_count() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace lumivane::opencl
