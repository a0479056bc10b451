/*
 * Gives each command queue a serial number, so that caches can key on it when the address of a
 * freed queue goes to a new one. Renders go through begin_use() and end_use(), and lookups through
 * State::known(), which tells queues apart by address and identity together. The forget functions
 * take entries out of the map under the registry's lock, then call the subscribers with that lock
 * released, and let the held queues go last. A QueueWatch owns its subscriber; the registry keeps
 * just a weak pointer to it.
 */
#include "lumivane/gpu/queue_serial.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane {

struct QueueWatch::Subscriber {
  std::mutex mutex;  // held for a call, so that the end of the watch waits for it
  bool watching = true;
  std::function<void(QueueSerial)> forget;
};

namespace impl {

namespace {

// uses counts the renders in progress, and pooled stays true once set. forget_unused() leaves an
// entry alone while uses is above zero or pooled is true.
struct Known {
  QueueSerial serial = 0;
  std::uint64_t identity = 0;
  bool held = false;
  bool pooled = false;
  int uses = 0;
  std::uint64_t last_use = 0;  // the registry's clock when a render last began on it
};

struct Gone {
  const void* queue;
  Known known;
};

}  // namespace

struct QueueRegistry::State {
  explicit State(QueueHolds& h) : holds(h) {}
  QueueHolds& holds;
  std::mutex mutex;
  std::map<const void*, Known> queues;
  // Queues whose address went to another before the caches were told.
  std::vector<Gone> replaced;
  std::vector<std::weak_ptr<QueueWatch::Subscriber>> subscribers;
  QueueSerial next = 1;
  std::uint64_t clock = 0;

  // The entry of a live queue, made when it is new or its address now belongs to another queue.
  Known& known(const void* queue) {
    // The address alone does not name a queue. If address A had identity 7 and serial 1 and now
    // reports identity 9, the old entry moves to replaced and A gets a fresh serial, so nothing
    // cached under 1 matches it.
    const std::uint64_t id = holds.identity(queue);
    if (const auto found = queues.find(queue); found != queues.end()) {
      if (found->second.identity == id) return found->second;
      replaced.push_back({queue, found->second});
      queues.erase(found);
    }
    Known entry;
    entry.serial = next++;
    entry.identity = id;
    // Remembered so that let_go() releases just the queues whose hold succeeded.
    entry.held = holds.hold(queue);
    entry.last_use = ++clock;
    return queues.emplace(queue, entry).first->second;
  }
};

QueueRegistry::QueueRegistry(QueueHolds& holds) : state_(std::make_unique<State>(holds)) {}

// Queues still held when the process ends stay with the driver, which is going too.
QueueRegistry::~QueueRegistry() = default;

QueueSerial QueueRegistry::serial(const void* command_queue) {
  std::lock_guard lock(state_->mutex);
  return state_->known(command_queue).serial;
}

void QueueRegistry::begin_use(const void* command_queue, bool lent_by_pool) {
  std::lock_guard lock(state_->mutex);
  Known& entry = state_->known(command_queue);
  ++entry.uses;
  entry.pooled = entry.pooled || lent_by_pool;
  entry.last_use = ++state_->clock;
}

void QueueRegistry::end_use(const void* command_queue) {
  std::lock_guard lock(state_->mutex);
  // Looked up directly, not through known(), which would make an entry for a queue already
  // forgotten. The count stops at zero.
  if (const auto found = state_->queues.find(command_queue); found != state_->queues.end() && found->second.uses > 0)
    --found->second.uses;
}

namespace {

// Tells every live subscriber, then lets the queues go, with no lock of the registry held: the
// subscribers take their caches' locks and release GPU objects.
void let_go(QueueHolds& holds, const std::vector<std::weak_ptr<QueueWatch::Subscriber>>& subscribers,
            const std::vector<Gone>& gone) {
  // forget runs before release, so the subscribers drop what they made on a queue while it is
  // still held.
  for (const Gone& g : gone) {
    for (const auto& weak : subscribers) {
      const auto subscriber = weak.lock();
      if (!subscriber) continue;
      std::lock_guard lock(subscriber->mutex);
      if (subscriber->watching) subscriber->forget(g.known.serial);
    }
    if (g.known.held) holds.release(g.queue);
  }
}

}  // namespace

// Keeps the most recently used idle entries, as many as kept says. With kept 2 and idle last_use
// values 9, 7, 4 and 1, the entries at 4 and 1 go. Replaced entries go whatever kept is.
void QueueRegistry::forget_unused(std::size_t kept) {
  State& s = *state_;
  std::vector<Gone> gone;
  std::vector<std::weak_ptr<QueueWatch::Subscriber>> subscribers;
  {
    std::lock_guard lock(s.mutex);
    gone = std::exchange(s.replaced, {});
    std::vector<std::map<const void*, Known>::iterator> idle;
    for (auto it = s.queues.begin(); it != s.queues.end(); ++it)
      if (it->second.uses == 0 && !it->second.pooled) idle.push_back(it);
    std::sort(idle.begin(), idle.end(), [](auto a, auto b) { return a->second.last_use > b->second.last_use; });
    for (std::size_t i = kept; i < idle.size(); ++i) {
      gone.push_back({idle[i]->first, idle[i]->second});
      s.queues.erase(idle[i]);
    }
    subscribers = s.subscribers;
  }
  let_go(s.holds, subscribers, gone);
}

// Drops entries in use or pooled as well, unlike forget_unused(); a queue seen again afterwards
// gets a new serial.
void QueueRegistry::forget_all() {
  State& s = *state_;
  std::vector<Gone> gone;
  std::vector<std::weak_ptr<QueueWatch::Subscriber>> subscribers;
  {
    std::lock_guard lock(s.mutex);
    gone = std::exchange(s.replaced, {});
    for (const auto& [queue, known] : s.queues) gone.push_back({queue, known});
    s.queues.clear();
    subscribers = s.subscribers;
  }
  let_go(s.holds, subscribers, gone);
}

std::shared_ptr<QueueWatch::Subscriber> QueueRegistry::watch(std::function<void(QueueSerial)> forget) {
  auto subscriber = std::make_shared<QueueWatch::Subscriber>();
  subscriber->forget = std::move(forget);
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  std::erase_if(s.subscribers, [](const auto& weak) { return weak.expired(); });
  s.subscribers.push_back(subscriber);
  return subscriber;
}

namespace {

// The active back end's answers.
class PlatformHolds final : public QueueHolds {
 public:
  bool hold(const void* queue) override { return platform().hold_queue(queue); }
  void release(const void* queue) override { platform().release_queue(queue); }
  std::uint64_t identity(const void* queue) override { return platform().queue_identity(queue); }
};

}  // namespace

QueueRegistry& queue_registry() {
  // Declared before the registry, which keeps a reference to it; statics are destroyed in reverse
  // order.
  static PlatformHolds holds;
  static QueueRegistry registry(holds);
  return registry;
}

}  // namespace impl

QueueSerial queue_serial(const void* command_queue) { return impl::queue_registry().serial(command_queue); }

QueueInUse::QueueInUse(const void* command_queue, bool lent_by_pool) : queue_(command_queue) {
  impl::queue_registry().begin_use(command_queue, lent_by_pool);
}

QueueInUse::~QueueInUse() { impl::queue_registry().end_use(queue_); }

void forget_unused_queues() { impl::queue_registry().forget_unused(kKeptIdleQueues); }

void forget_all_queues() { impl::queue_registry().forget_all(); }

QueueWatch::QueueWatch(std::function<void(QueueSerial)> forget)
    : subscriber_(impl::queue_registry().watch(std::move(forget))) {}

// Waits for a running forget call; after this none starts. A forget function must not destroy its
// own watch, as that would lock this mutex twice on one thread.
QueueWatch::~QueueWatch() {
  std::lock_guard lock(subscriber_->mutex);
  subscriber_->watching = false;
}

}  // namespace lumivane
