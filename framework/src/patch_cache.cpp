/*
 * Turns patch images and slider states into 64-bit keys and keeps what was made for them: textures
 * per command queue, and one value or parameter block per key. Each lookup builds its key,
 * searches under the mutex and, on a miss, releases it and locks again to store. Two threads that
 * miss together may both do the work, and the later store replaces the earlier.
 */
#include "lumivane/framework/patch_cache.hpp"

#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "lumivane/gpu/texture_input.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::impl {

namespace {

/// FNV-1a over the eight bytes of a 64-bit value, least significant first, on any host.
std::uint64_t hash_of_hash(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
  return fnv1a_64(std::string_view(bytes, sizeof bytes));
}

/// A slider value in whole units. Converting a negative or non-finite float straight to an
/// unsigned integer is undefined, so those go through a signed integer or count as 0.
std::uint64_t whole_units(float value) {
  // 9.2e18 lies just under 2^63, about 9.22e18, so the cast below stays in the signed range. It
  // drops the fraction, and a negative wraps: -3.7 gives 2^64 - 3, and ten times that lowers a key
  // by 30.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18f) return 0;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

}  // namespace

// The sum wraps modulo 2^64. Index 2, a data size of 3, width 16 and height 8 add 200 +
// 300,000,000 + 16,000,000 + 80,000 = 316,080,200 to the queue address and the hash.
std::uint64_t patch_texture_key(const void* command_queue, const states::PatchImage& patch, std::size_t index) {
  return reinterpret_cast<std::uintptr_t>(command_queue) + hash_of_hash(patch.hash) + 100ull * index +
         100'000'000ull * patch.data.size() + 1'000'000ull * patch.width + 10'000ull * patch.height;
}

// Only whole slider units enter the key, so scale 2.1 and 2.9 reach the same entry. Slot 1 with
// scale 2.7, size balance 3.2 and negative balance 4 adds 1,000,000 + 20 + 3,000 + 40,000 =
// 1,043,020 to the hash of the id.
std::uint64_t patch_params_key(const states::PatchState& state, std::size_t slot) {
  return fnv1a_64(state.id) + 1'000'000ull * slot + 10ull * whole_units(state.scale.value) +
         1'000ull * whole_units(state.size_balance.value) + 10'000ull * whole_units(state.negative_balance.value);
}

std::shared_ptr<TextureHolder> patch_cache::get_texture(const void* command_queue,
                                                        const std::shared_ptr<states::PatchImage>& patch,
                                                        std::size_t index) {
  if (!patch || patch->data.empty()) return {};
  try {
    const QueueSerial queue = queue_serial(command_queue);
    const std::uint64_t key = patch_texture_key(command_queue, *patch, index);
    {
      std::lock_guard lock(mutex_);
      // This reference is used only while the lock is held. clear() may empty the map once it is
      // released, so the store below looks the queue up again.
      auto& textures = textures_[queue];
      if (auto found = textures.find(key); found != textures.end()) return found->second;
    }
    // Decoding and uploading run outside the lock, on the caller's queue.
    lumivane::TextureInput input(command_queue, TextureDesc::rgba32float);
    // A failed load stores nothing, so the next call with this image tries again.
    if (const Error error = input.load(patch->data)) {
      LUMIVANE_LOG(" **** patch_cache PATCH cache error: image buffer is not VALID. message = %s",
                   error.message().c_str());
      return {};
    }
    std::lock_guard lock(mutex_);
    auto& stored = textures_[queue][key];
    stored = input.get_texture();
    return stored;
  } catch (const std::exception& e) {
    LUMIVANE_LOG(" **** patch_cache PATCH cache exception: %s", e.what());
  }
  return {};
}

void patch_cache::clear() {
  std::lock_guard lock(mutex_);
  textures_.clear();
}

// The first proposal stored for a key wins: later calls with the same id, slot and whole slider
// units get that value back, whatever they propose.
std::uint64_t patch_params_cache::value_for(std::uint64_t proposed, const states::PatchState& state,
                                            std::size_t slot) {
  try {
    const std::uint64_t key = patch_params_key(state, slot);
    {
      std::lock_guard lock(mutex_);
      if (auto found = indices_.find(key); found != indices_.end()) return found->second;
    }
    std::lock_guard lock(mutex_);
    indices_[key] = proposed;
    return proposed;
  } catch (const std::system_error& e) {
    // The cache's lock could not be taken: the frame draws with the proposed value, uncached.
    LUMIVANE_LOG(" **** patch_params_cache value cache exception: %s", e.what());
    return proposed;
  }
}

patch_params_t patch_params_cache::params_for(const patch_params_t& proposed, const states::PatchState& state,
                                              std::size_t slot) {
  try {
    const std::uint64_t key = patch_params_key(state, slot);
    {
      std::lock_guard lock(mutex_);
      if (auto found = params_.find(key); found != params_.end()) return found->second;
    }
    std::lock_guard lock(mutex_);
    params_[key] = proposed;
    return proposed;
  } catch (const std::runtime_error& e) {
    // std::system_error derives from std::runtime_error, so a lock that fails lands here too.
    LUMIVANE_LOG(" **** patch_params_cache PATCH cache exception: %s", e.what());
    patch_params_t fallback;
    std::memset(&fallback, 0, sizeof fallback);
    return fallback;
  }
}

std::shared_ptr<patch_cache>& patch_cache_instance() {
  static std::shared_ptr<patch_cache> instance = std::make_shared<patch_cache>();
  return instance;
}

std::shared_ptr<patch_params_cache>& patch_params_cache_instance() {
  static std::shared_ptr<patch_params_cache> instance = std::make_shared<patch_params_cache>();
  return instance;
}

}  // namespace lumivane::impl
