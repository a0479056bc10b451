#include "lumivane/gpu/queue_serial.hpp"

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

struct Known {
  QueueSerial serial = 0;
  std::uint64_t identity = 0;
  bool held = false;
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
};

QueueRegistry::QueueRegistry(QueueHolds& holds) : state_(std::make_unique<State>(holds)) {}

// Queues still held when the process ends stay with the driver, which is going too.
QueueRegistry::~QueueRegistry() = default;

QueueSerial QueueRegistry::serial(const void* command_queue) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const std::uint64_t identity = s.holds.identity(command_queue);
  if (const auto found = s.queues.find(command_queue); found != s.queues.end()) {
    if (found->second.identity == identity) return found->second.serial;
    s.replaced.push_back({command_queue, found->second});
    s.queues.erase(found);
  }
  const Known known{s.next++, identity, s.holds.hold(command_queue)};
  s.queues.emplace(command_queue, known);
  return known.serial;
}

namespace {

// Tells every live subscriber, then lets the queues go, with no lock of the registry held: the
// subscribers take their caches' locks and release GPU objects.
void let_go(QueueHolds& holds, std::vector<std::weak_ptr<QueueWatch::Subscriber>> subscribers,
            const std::vector<Gone>& gone) {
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

void QueueRegistry::forget_released() {
  State& s = *state_;
  std::vector<Gone> gone;
  std::vector<std::weak_ptr<QueueWatch::Subscriber>> subscribers;
  {
    std::lock_guard lock(s.mutex);
    gone = std::exchange(s.replaced, {});
    for (auto it = s.queues.begin(); it != s.queues.end();) {
      if (it->second.held && s.holds.released(it->first)) {
        gone.push_back({it->first, it->second});
        it = s.queues.erase(it);
      } else {
        ++it;
      }
    }
    subscribers = s.subscribers;
  }
  let_go(s.holds, std::move(subscribers), gone);
}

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
  let_go(s.holds, std::move(subscribers), gone);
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
  bool released(const void* queue) override { return platform().queue_released(queue); }
  std::uint64_t identity(const void* queue) override { return platform().queue_identity(queue); }
};

}  // namespace

QueueRegistry& queue_registry() {
  static PlatformHolds holds;
  static QueueRegistry registry(holds);
  return registry;
}

}  // namespace impl

QueueSerial queue_serial(const void* command_queue) { return impl::queue_registry().serial(command_queue); }

void forget_released_queues() { impl::queue_registry().forget_released(); }

void forget_all_queues() { impl::queue_registry().forget_all(); }

QueueWatch::QueueWatch(std::function<void(QueueSerial)> forget)
    : subscriber_(impl::queue_registry().watch(std::move(forget))) {}

QueueWatch::~QueueWatch() {
  std::lock_guard lock(subscriber_->mutex);
  subscriber_->watching = false;
}

}  // namespace lumivane
