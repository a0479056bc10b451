#pragma once
// Command queues as the process-wide caches know them.
//
// A cache that keeps GPU objects per command queue keys them by the queue's serial, a number the
// process gives no other queue: a host may release its queue and make the next one at the same
// address, in another context, and must not be handed the objects of the first. The back end
// holds every queue that has a serial (OpenCL: a retain), so that its address goes to no other
// queue meanwhile, or tells a later queue at the same address by the queue's own id where it
// cannot hold one (CUDA: the stream id).
//
// Nothing tells the plug-in that a host has released its queue (a driver's reference count may
// count the driver's own references too), so a host's queue counts as gone once no render has used
// it while the host used several others: the caches are then told to drop what they made on it,
// and the hold goes. The queues of the device pool stay until the pool goes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumivane {

/// A number given to one command queue only, from 1 on.
using QueueSerial = std::uint64_t;

/// How many host queues that no render uses are kept, the most recently used ones.
inline constexpr std::size_t kKeptIdleQueues = 8;

/// The serial of a live queue (a null queue has one too), given when the queue is first seen.
/// Never drops anything itself, so any code may ask, under any lock.
QueueSerial queue_serial(const void* command_queue);

/// A render's use of its queue, from its start to its end: a queue in use is never forgotten. A
/// queue the device pool lent stays known until the pool goes (`forget_all_queues`).
class QueueInUse {
 public:
  QueueInUse(const void* command_queue, bool lent_by_pool);
  ~QueueInUse();
  QueueInUse(const QueueInUse&) = delete;
  QueueInUse& operator=(const QueueInUse&) = delete;

 private:
  const void* queue_;
};

/// Every cache drops what it made on the queues that are gone: those whose address went to
/// another queue, and the host queues no render uses beyond the `kKeptIdleQueues` used last. Those
/// queues are then let go. The callers are the places where no cache lock is held: the start of a
/// render, and tests.
void forget_unused_queues();

/// Every cache drops what it made on any queue, and every queue is let go: the plug-in's unload.
void forget_all_queues();

/// A cache's subscription to the queues that go: `forget` is called with the serial of each, from
/// `forget_unused_queues` or `forget_all_queues`, with no lock of the registry held. It ends when
/// the watch is destroyed, and the destructor waits for a call in progress.
class QueueWatch {
 public:
  explicit QueueWatch(std::function<void(QueueSerial)> forget);
  ~QueueWatch();
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;

  struct Subscriber;

 private:
  std::shared_ptr<Subscriber> subscriber_;
};

namespace impl {

/// What the registry asks of a back end about a queue.
class QueueHolds {
 public:
  virtual ~QueueHolds() = default;
  /// Keeps the queue alive while the registry knows it; false where queues cannot be held.
  virtual bool hold(const void* command_queue) = 0;
  /// Lets a held queue go.
  virtual void release(const void* command_queue) = 0;
  /// The back end's own never-reused id of a queue, 0 where it has none.
  virtual std::uint64_t identity(const void* command_queue) = 0;
};

/// The queues seen so far and their serials; the process has one over the active back end, tests
/// make their own over made-up queues.
class QueueRegistry {
 public:
  explicit QueueRegistry(QueueHolds& holds);
  ~QueueRegistry();
  QueueRegistry(const QueueRegistry&) = delete;
  QueueRegistry& operator=(const QueueRegistry&) = delete;

  QueueSerial serial(const void* command_queue);
  void begin_use(const void* command_queue, bool lent_by_pool);
  void end_use(const void* command_queue);
  /// Forgets the queues whose address went to another, and the idle host queues beyond the `kept`
  /// used last.
  void forget_unused(std::size_t kept);
  void forget_all();
  /// The subscription of `forget`, ended when the returned handle is destroyed.
  std::shared_ptr<QueueWatch::Subscriber> watch(std::function<void(QueueSerial)> forget);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The process-wide registry.
QueueRegistry& queue_registry();

}  // namespace impl
}  // namespace lumivane
