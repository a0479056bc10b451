#pragma once
// The two process-wide caches of the damage patch kernels: patch textures per command queue, and
// the patch index and argument record first chosen for a kind, slot and settings, which keep a
// frozen damage layer in place.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "lumivane/framework/patch_bundle.hpp"
#include "lumivane/framework/patch_params.h"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/gpu/texture.hpp"
#include "lumivane/state/patch.hpp"

namespace lumivane::impl {

/// Texture key of a patch on a queue. Keys are sums, not unique codes: patches that share a key
/// share the texture.
std::uint64_t patch_texture_key(const void* command_queue, const states::PatchImage& patch, std::size_t index);
/// Parameter key of a kind's settings and a slot; the scale, size balance and negative balance
/// values count in whole units.
std::uint64_t patch_params_key(const states::PatchState& state, std::size_t slot);

class patch_cache {
 public:
  /// The patch's texture on the queue, decoded on first use; empty on any failure.
  std::shared_ptr<TextureHolder> get_texture(const void* command_queue,
                                             const std::shared_ptr<states::PatchImage>& patch, std::size_t index);
  /// Gives every texture back.
  void clear();

 private:
  // By queue serial, then by key: the textures of a queue that is gone are dropped.
  std::map<QueueSerial, std::unordered_map<std::uint64_t, std::shared_ptr<TextureHolder>>> textures_;
  std::mutex mutex_;
  QueueWatch watch_{[this](QueueSerial queue) {
    std::lock_guard lock(mutex_);
    textures_.erase(queue);
  }};
};

class patch_params_cache {
 public:
  /// The patch index stored for the kind's settings and slot; the proposal when there was none.
  std::uint64_t value_for(std::uint64_t proposed, const states::PatchState& state, std::size_t slot);
  /// The record stored for the kind's settings and slot; the proposal when there was none.
  patch_params_t params_for(const patch_params_t& proposed, const states::PatchState& state, std::size_t slot);

 private:
  std::unordered_map<std::uint64_t, patch_params_t> params_;
  std::unordered_map<std::uint64_t, std::uint64_t> indices_;
  std::mutex mutex_;
};

/// The process-wide patch texture cache, made on first use.
std::shared_ptr<patch_cache>& patch_cache_instance();
/// The process-wide patch parameter cache, made on first use.
std::shared_ptr<patch_params_cache>& patch_params_cache_instance();

}  // namespace lumivane::impl
