#pragma once
// GPU textures of the chosen film gate: one frame of the gate shape's set per call, picked at
// random, fitted to the picture, mirrored and defocused as the overscan state asks and cut into
// four border textures; likewise one softened perforation strip. Kept per command queue, frame
// and target size, so each frame is decoded once per queue and size; the textures of a queue that
// is gone are dropped.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "lumivane/framework/gate.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/gpu/texture.hpp"
#include "lumivane/state/frame.hpp"

namespace lumivane {

/// The textures of one gate frame, bound in this order to the gate textures of the overscan kernel.
struct OverscanSplit {
  TextureDesc desc;
  std::shared_ptr<TextureHolder> left;
  std::shared_ptr<TextureHolder> right;
  std::shared_ptr<TextureHolder> top;
  std::shared_ptr<TextureHolder> bottom;
};

/// The fitted and softened perforation strip.
struct PerfSplit {
  std::shared_ptr<TextureHolder> texture;
};

namespace impl {

/// Cache key of a gate patch. Keys are sums: different inputs may share one and then share the
/// patch.
std::uint64_t gate_patch_key(const void* command_queue, bool fit_height, std::size_t frame, const std::string& bundle_id,
                             const TextureDesc& target, std::size_t frame_bytes);
/// Cache key of a perforation patch.
std::uint64_t perforation_patch_key(const void* command_queue, bool fit_height, std::size_t frame,
                                    const std::string& bundle_id, const TextureDesc& target, std::size_t frame_bytes,
                                    std::int32_t perforation_mode);

class gates_cache {
 public:
  /// Holds the gate and rebuilds, unless a gate of the same id is held already.
  void set_bundle(const std::shared_ptr<OverscanBundleDefinition>& bundle);
  /// Copies the state and rebuilds, unless it equals the held one.
  void set_state(const states::Overscan& state);
  /// Drops every patch and starts the frame choice anew.
  void reset();

  /// The border textures of the next frame for `target`; empty when no patch can be made.
  std::shared_ptr<OverscanSplit> get_gate_patch(const void* command_queue, const TextureDesc& target, bool fit_height);
  /// The perforation strip of the next frame for `target`; empty when no patch can be made.
  std::shared_ptr<PerfSplit> get_perforation_patch(const void* command_queue, const TextureDesc& target,
                                                   bool fit_height);

 private:
  void rebuild();
  std::shared_ptr<OverscanSplit> build_gate_patch(const void* command_queue, const TextureDesc& target,
                                                  bool fit_height, std::size_t frame,
                                                  const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                                  const states::Overscan& state);
  std::shared_ptr<PerfSplit> build_perforation_patch(const void* command_queue, const TextureDesc& target,
                                                     bool fit_height, std::size_t frame,
                                                     const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                                     const states::Overscan& state);

  std::shared_ptr<OverscanBundleDefinition> bundle_;
  states::Overscan state_;
  // By queue serial, then by key.
  std::map<QueueSerial, std::unordered_map<std::uint64_t, std::shared_ptr<OverscanSplit>>> gate_patches_;
  std::map<QueueSerial, std::unordered_map<std::uint64_t, std::shared_ptr<PerfSplit>>> perforation_patches_;
  std::mutex mutex_;
  std::shared_ptr<std::uniform_int_distribution<int>> gate_index_;
  std::shared_ptr<std::uniform_int_distribution<int>> perforation_index_;
  std::int32_t last_gate_index_ = -1;
  std::int32_t last_perforation_index_ = 0;
  QueueWatch watch_{[this](QueueSerial queue) {
    std::lock_guard lock(mutex_);
    gate_patches_.erase(queue);
    perforation_patches_.erase(queue);
  }};
};

/// The process-wide gate cache, made on first use.
std::shared_ptr<gates_cache>& gates_cache_instance();

}  // namespace impl
}  // namespace lumivane
