#pragma once
// Command queues as the process-wide caches know them.
//
// A cache that keeps GPU objects per command queue keys them by the queue's serial, a number the
// process gives no other queue: a host may release its queue and make the next one at the same
// address, in another context, and must not be handed the objects of the first. The back end
// holds every queue that has a serial (OpenCL: a retain), or tells a later queue at the same
// address by the queue's own id where it cannot hold one (CUDA: the stream id). When a held
// queue's owner has released it, or a queue's address has gone to another, every cache is told to
// drop what it made on it, and the hold goes.

#include <cstdint>
#include <functional>
#include <memory>

namespace lumivane {

/// A number given to one command queue only, from 1 on.
using QueueSerial = std::uint64_t;

/// The serial of a live queue (a null queue has one too), given when the queue is first seen.
/// Never drops anything itself, so any code may ask, under any lock.
QueueSerial queue_serial(const void* command_queue);

/// Every cache drops what it made on the queues that are gone (their owners released them, or
/// their address went to another queue), then those queues are let go. The callers are the
/// places where no cache lock is held: the start of a render, and tests.
void forget_released_queues();

/// Every cache drops what it made on any queue, and every queue is let go: the plug-in's unload.
void forget_all_queues();

/// A cache's subscription to the queues that go: `forget` is called with the serial of each, from
/// `forget_released_queues` or `forget_all_queues`, with no lock of the registry held. It ends when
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
  /// True when the hold is all that keeps a held queue: its owner has released it.
  virtual bool released(const void* command_queue) = 0;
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
  void forget_released();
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
