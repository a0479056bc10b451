#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/gpu/queue_serial.hpp"
#include "platforms/opencl/context.hpp"

namespace lumivane::opencl {

/// Held for a whole kernel lookup (with any program build) and for each launch from its first
/// argument binding through its enqueue and any wait. Always taken before the program mutex.
std::mutex& launch_mutex();

/// OpenCL objects kept per queue, read and changed under the launch mutex. A queue's objects are
/// released with `Release` when the queue goes, and all of them by `release_all`.
template <typename Key, typename Object, void (*Release)(Object&)>
class QueueObjects {
 public:
  std::map<Key, Object>& of(QueueSerial queue) { return queues_[queue]; }
  void release_all() {
    for (auto& [queue, objects] : queues_) release(objects);
    queues_.clear();
  }

 private:
  static void release(std::map<Key, Object>& objects) {
    for (auto& [key, object] : objects) Release(object);
  }

  std::map<QueueSerial, std::map<Key, Object>> queues_;
  QueueWatch watch_{[this](QueueSerial queue) {
    std::lock_guard lock(launch_mutex());
    if (const auto found = queues_.find(queue); found != queues_.end()) {
      release(found->second);
      queues_.erase(found);
    }
  }};
};

/// The built program for the queue of `context`, whose serial is `serial`; the caller holds the
/// launch mutex.
cl_program program_for(QueueSerial serial, const Context& context, const std::string& kernel_name,
                       const std::string& library_path);

/// Releases every built program; the caller holds the launch mutex.
void release_program_cache();

/// CL_DEVICE_NAME of the device.
std::string get_device_name(cl_device_id device);

/// Source text embedded in the running process under `name` (exported symbols); throws when absent.
std::string find_embedded_source(const std::string& name);

namespace binary_cache {
/// Cache file content: a header of its own (magic, payload length, FNV-1a of the payload) and the
/// program binary exactly as the driver returned it.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& binary);
/// The binary of a cache file's content, or nothing when it is damaged in any way.
std::optional<std::vector<std::uint8_t>> decode(const std::vector<std::uint8_t>& content);
/// Makes the folder (missing parts with mode 0700) and checks that only this user can write it.
bool prepare_private_folder(const std::filesystem::path& folder);
}  // namespace binary_cache

}  // namespace lumivane::opencl
