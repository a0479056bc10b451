#pragma once
// Frame-sized textures and device buffers kept from one frame to the next.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane {

/// Every frame needs the same few frame-sized textures and buffers (the upload, the chain's
/// working textures, the download); making them anew each frame costs an allocation the system
/// clears page by page. A frame takes them from here instead, by command queue and description
/// (or length): what is taken belongs to its holders alone and comes back when the last of them
/// lets go, so it is never handed to a second holder while in use, and never to another queue.
/// Work still queued on what came back orders before the next taker's on that queue.
///
/// The pool keeps at most `kCapacity` objects, the most recently given back first, and lets go of
/// those that no take has wanted over the last `kIdleTakes` takes: a size the host stopped
/// rendering leaves within a few frames. When the device cannot make a new object, the pool lets
/// go of all it keeps and the making is tried once more.
class FramePool {
 public:
  static constexpr std::size_t kCapacity = 16;
  static constexpr std::uint64_t kIdleTakes = 64;

  static FramePool& instance();

  FramePool();
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  /// A texture of the description on the queue; its contents are whatever was last written.
  std::shared_ptr<TextureHolder> texture(const void* command_queue, const TextureDesc& desc);
  /// A device buffer of `length` bytes on the queue; its contents are whatever was last written.
  std::shared_ptr<MemoryHolder> buffer(const void* command_queue, std::size_t length);

  /// Lets go of everything kept. What is taken now is let go when its holders are done with it,
  /// not kept: the queue it was made on may be gone by then.
  void clear();
  /// How many objects are kept, waiting for a taker.
  std::size_t kept() const;

  /// What the pool and the objects it lent share, so that one given back after the pool is gone
  /// is simply let go.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  QueueWatch watch_;
};

}  // namespace lumivane
