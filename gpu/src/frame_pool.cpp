#include "lumivane/gpu/frame_pool.hpp"

#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

namespace lumivane {

namespace {

// What a taker asks for: a texture of a description or a buffer of a length, on one queue.
struct Key {
  QueueSerial queue = 0;
  bool is_texture = false;
  TextureDesc desc;
  std::size_t length = 0;

  friend bool operator==(const Key& a, const Key& b) noexcept {
    return a.queue == b.queue && a.is_texture == b.is_texture &&
           (a.is_texture ? a.desc == b.desc : a.length == b.length);
  }
};

}  // namespace

struct FramePool::Shared {
  struct Kept {
    Key key;
    std::shared_ptr<TextureHolder> texture;
    std::shared_ptr<MemoryHolder> buffer;
    std::uint64_t given_back_at = 0;
  };

  mutable std::mutex mutex;
  std::list<Kept> kept;  // most recently given back first
  std::uint64_t takes = 0;
  // Counts the clears: what was taken before one is not kept when it comes back.
  std::uint64_t generation = 0;

  // Moves a kept object of the key out of the list into `found` (left empty when there is none)
  // and returns the generation it is taken in; `stale` receives what has waited too long, to be
  // let go outside the lock.
  std::uint64_t take(const Key& key, Kept& found, std::list<Kept>& stale) {
    std::lock_guard lock(mutex);
    ++takes;
    bool taken = false;
    for (auto it = kept.begin(); it != kept.end();) {
      if (!taken && it->key == key) {
        found = std::move(*it);
        taken = true;
        it = kept.erase(it);
      } else if (takes - it->given_back_at > kIdleTakes) {
        stale.splice(stale.end(), kept, it++);
      } else {
        ++it;
      }
    }
    return generation;
  }

  // Moves everything kept into `dropped`, to be let go outside the lock.
  void drop_kept(std::list<Kept>& dropped) {
    std::lock_guard lock(mutex);
    dropped.splice(dropped.end(), kept);
  }

  // Moves what is kept of a queue that is gone into `dropped`.
  void drop_queue(QueueSerial queue, std::list<Kept>& dropped) {
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end();) {
      if (it->key.queue == queue) {
        dropped.splice(dropped.end(), kept, it++);
      } else {
        ++it;
      }
    }
  }

  // `dropped` receives what no longer fits, to be let go outside the lock.
  void give_back(Kept& back, std::uint64_t taken_in, std::list<Kept>& dropped) {
    std::lock_guard lock(mutex);
    if (taken_in != generation) return;
    back.given_back_at = takes;
    kept.push_front(std::move(back));
    while (kept.size() > kCapacity) dropped.splice(dropped.end(), kept, std::prev(kept.end()));
  }
};

namespace {

using Kept = FramePool::Shared::Kept;

// Held by every reference a taker has to the object; the last one to go gives the object back.
class Lease {
 public:
  Lease(const std::shared_ptr<FramePool::Shared>& pool, std::uint64_t generation, Kept object)
      : pool_(pool), generation_(generation), object_(std::move(object)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  ~Lease() {
    const auto pool = pool_.lock();
    if (!pool) return;
    std::list<Kept> dropped;
    try {
      pool->give_back(object_, generation_, dropped);
    } catch (...) {
      // Not kept, then: the object is let go with the lease.
    }
  }

  const Kept& object() const noexcept { return object_; }

 private:
  std::weak_ptr<FramePool::Shared> pool_;
  std::uint64_t generation_;
  Kept object_;
};

// A kept object of the key, else a new one from `make`, lent out through a lease.
template <typename Object, typename Make>
std::shared_ptr<Object> lend(const std::shared_ptr<FramePool::Shared>& pool, Key key,
                             std::shared_ptr<Object> Kept::*member, Make make) {
  Kept found;
  std::list<Kept> stale;
  const std::uint64_t generation = pool->take(key, found, stale);
  if (!(found.*member)) {
    try {
      found.*member = make();
    } catch (const std::exception&) {
      // What the pool keeps may be what the device is short of: it goes, and the making is tried
      // once more.
      std::list<Kept> dropped;
      pool->drop_kept(dropped);
      if (dropped.empty()) throw;
      dropped.clear();
      found.*member = make();
    }
  }
  found.key = std::move(key);
  auto lease = std::make_shared<Lease>(pool, generation, std::move(found));
  Object* object = (lease->object().*member).get();
  return std::shared_ptr<Object>(std::move(lease), object);
}

}  // namespace

FramePool& FramePool::instance() {
  static FramePool pool;
  return pool;
}

FramePool::FramePool()
    : shared_(std::make_shared<Shared>()), watch_([shared = shared_](QueueSerial queue) {
        std::list<Kept> dropped;
        shared->drop_queue(queue, dropped);
      }) {}

FramePool::~FramePool() = default;

std::shared_ptr<TextureHolder> FramePool::texture(const void* command_queue, const TextureDesc& desc) {
  return lend(shared_, Key{queue_serial(command_queue), true, desc, 0}, &Kept::texture,
              [&] { return TextureHolder::Make(command_queue, desc); });
}

std::shared_ptr<MemoryHolder> FramePool::buffer(const void* command_queue, std::size_t length) {
  return lend(shared_, Key{queue_serial(command_queue), false, {}, length}, &Kept::buffer,
              [&] { return MemoryHolder::Make(command_queue, nullptr, length); });
}

void FramePool::clear() {
  std::list<Kept> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
  }
  shared_->drop_kept(dropped);
}

std::size_t FramePool::kept() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->kept.size();
}

}  // namespace lumivane
