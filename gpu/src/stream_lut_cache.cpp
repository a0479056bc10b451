/*
 * Caches the cube textures made from a stream's transform tables, so that a cube is not rebuilt
 * for each frame. get() picks the table for the direction, then looks under the queue's serial and
 * the request's key, and builds the cube on a miss. The queue watch drops a queue's cubes when the
 * registry forgets that queue. One mutex guards the map, and callers share ownership of what get()
 * returns, so clear() does not destroy a cube still in use.
 */
#include "lumivane/gpu/stream_lut_cache.hpp"

#include <map>
#include <mutex>

#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::impl::stream_lut_cache {

namespace {

struct Cache {
  std::mutex mutex;
  // By queue serial, then by key.
  std::map<QueueSerial, std::map<std::uint64_t, std::shared_ptr<CLut>>> queues;
  // Declared last so that it is destroyed first: its callback uses mutex and queues, which must
  // outlive it.
  QueueWatch watch{[this](QueueSerial serial) {
    std::lock_guard lock(mutex);
    queues.erase(serial);
  }};
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// The identity table every disabled direction uses: one RGBA entry of zeros.
const Request::Table& identity_table() {
  static const float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  static const Request::Table table{false, 1, zeros};
  return table;
}

std::uint64_t h(std::int64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  return fnv1a_64(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Keeps two decimals of the base: 2.5 becomes 250, and digits past the hundredths do not count.
std::uint64_t h_base(float base) { return h(static_cast<std::int64_t>(static_cast<std::uint64_t>(base * 100.0f))); }

}  // namespace

// Made from the request's id and settings, not its table values, so new table data needs a new id
// to get a new cube.
std::uint64_t key(const void* command_queue, const Request& request, int direction) {
  return fnv1a_64(request.id) + reinterpret_cast<std::uintptr_t>(command_queue) + 100 * h(direction) +
         10000 * (h(request.type) + h_base(request.log_base) + h_base(request.gamma_base)) +
         1000000 * h(request.expandable ? 1 : 0) + 100000000 * h(request.log_enabled ? 1 : 0) +
         1000000000 * h(request.gamma_enabled ? 1 : 0);
}

const Request::Table& choose(const Request& request, int direction) {
  if (direction == LMVN_Inverse && request.inverse.enabled) return request.inverse;
  if (direction == LMVN_Forward && request.forward.enabled) return request.forward;
  return identity_table();
}

std::shared_ptr<CLut> get(const void* command_queue, const Request& request, int direction) {
  const Request::Table& table = choose(request, direction);

  // Asked for before the cache is locked, so this call does not take the registry's lock under the
  // cache's.
  const QueueSerial serial = queue_serial(command_queue);
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  auto& luts = c.queues[serial];
  const std::uint64_t k = key(command_queue, request, direction);
  if (const auto found = luts.find(k); found != luts.end()) return found->second;
  if (!table.data || table.size == 0) return nullptr;
  // A cube that cannot be made, for want of device memory too, leaves the stream space
  // untransformed for this frame rather than fail it; the next frame tries again.
  auto lut = std::make_shared<CLutCubeInput>(command_queue);
  try {
    if (const Error failed = lut->load_cube(table.data, table.size)) {
      LUMIVANE_LOG("stream_lut_cache: the %s cube cannot be made: %s", request.id.c_str(), failed.message().c_str());
      return nullptr;
    }
  } catch (const texture::memory_exception& e) {
    LUMIVANE_LOG("stream_lut_cache: no device memory for the %s cube: %s", request.id.c_str(), e.what());
    return nullptr;
  }
  if (!lut->get_texture()) return nullptr;
  // Reached only with a finished texture, so failures are not remembered.
  luts.emplace(k, lut);
  return lut;
}

void clear() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.queues.clear();
}

}  // namespace lumivane::impl::stream_lut_cache
