/*
 * Turns the LUT bytes carried by a stream space into texture cubes and shares them between
 * callers. A request picks its table by direction, then looks up a key built from the queue, the
 * space and the direction, and loads a cube on a miss. The entries sit behind one mutex, and a
 * failed load gives null and stores nothing, so the next request tries again.
 */
#include "lumivane/processor/stream_lut_cache.hpp"

#include "lumivane/platform/fnv1a.hpp"

namespace lumivane::impl {

namespace {

std::uint64_t h(std::uint64_t value) noexcept { return fnv1a_64_value(value); }
std::uint64_t h_signed(std::int64_t value) noexcept { return h(static_cast<std::uint64_t>(value)); }
std::uint64_t h_flag(std::uint32_t flag) noexcept { return h(flag & 0xffu); }
// The base is hashed with two decimals, the rest cut off: 10.0 goes in as 1000 and 2.718 as 271.
std::uint64_t h_base(float base) noexcept { return h(static_cast<std::uint64_t>(base * 100.0f)); }

const LMVN_StreamSpace_LutParameters& identity_lut() noexcept {
  static const LMVN_StreamSpace_LutParameters identity;
  return identity;
}

}  // namespace

stream_lut_cache& stream_lut_cache::instance() {
  static stream_lut_cache cache;
  return cache;
}

void stream_lut_cache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// The result refers into space or to the static identity table, so space must outlive it.
const LMVN_StreamSpace_LutParameters& stream_lut_cache::choose(const LMVN_StreamSpace& space, int direction) noexcept {
  const auto& lut = space.transform_lut;
  if (direction == LMVN_Inverse && lut.inverse.enabled == 1) return lut.inverse;
  if (direction == LMVN_Forward && lut.forward.enabled != 0) return lut.forward;
  return identity_lut();
}

std::uint64_t stream_lut_cache::key(const void* command_queue, const LMVN_StreamSpace& space, int direction) noexcept {
  const auto& params = space.transform_func.cs_params;
  return reinterpret_cast<std::uintptr_t>(command_queue) + fnv1a_64(space.id) + 100u * h_signed(direction) +
         10000u * (h_signed(space.type) + h_base(params.log.base) + h_base(params.gamma.base)) +
         1000000u * h_flag(space.expandable) + 100000000u * h_flag(params.log.enabled) +
         1000000000u * h_flag(params.gamma.enabled);
}

std::shared_ptr<CLutCubeInput> stream_lut_cache::get(const void* command_queue, const LMVN_StreamSpace& space,
                                                     int direction) {
  const auto& lut = choose(space, direction);
  // Held through the load as well, so two threads missing on one key cannot both build the cube.
  std::lock_guard lock(mutex_);
  const auto k = key(command_queue, space, direction);
  if (const auto it = entries_.find(k); it != entries_.end()) return it->second;
  if (lut.data == nullptr || lut.size == 0) return nullptr;
  auto cube = std::make_shared<CLutCubeInput>(command_queue);
  try {
    // A true result from load_cube counts as failure here.
    if (cube->load_cube(lut.data, lut.size) || !cube->get_texture()) return nullptr;
  } catch (const texture::memory_exception&) {
    return nullptr;
  }
  entries_.emplace(k, cube);
  return cube;
}

}  // namespace lumivane::impl
