#pragma once
// The UI run loop: work scheduled from any thread runs on the GUI thread, from the Qt event
// loop, in due-time order. One single-shot precise timer is armed for the earliest item only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include <QObject>
#include <QPointer>

#include "lumivane/quillmoor/subject.hpp"

class QTimer;

namespace rxqt {

class run_loop : public QObject {
  Q_OBJECT

 public:
  using clock = std::chrono::steady_clock;

  explicit run_loop(QObject* parent = nullptr);
  ~run_loop() override;

  /// Queues `work` to run on this object's thread once `due` has passed.
  void schedule(std::function<void()> work, clock::time_point due);
  void schedule(std::function<void()> work) { schedule(std::move(work), now()); }

  clock::time_point now() const { return clock::now(); }
  /// Called whenever a newly scheduled item became the earliest; may run on any thread.
  void on_earlier_wakeup(clock::time_point when);
  /// Runs every item due strictly before now, then re-arms the timer for the rest.
  void dispatch_due();

  /// Whole milliseconds until `due`, rounded up, never negative.
  static int milliseconds_until(clock::time_point due, clock::time_point now);

  QTimer* timer() const { return timer_; }
  std::size_t pending() const;

 private:
  void arm(int ms);

  mutable std::mutex mutex_;
  std::multimap<std::pair<clock::time_point, std::uint64_t>, std::function<void()>> queue_;
  std::uint64_t sequence_ = 0;
  QTimer* timer_;
};

}  // namespace rxqt

namespace lumivane::quillmoor {

/// The process-wide UI run loop, made on first use (on the GUI thread).
rxqt::run_loop& ui_run_loop();

/// Subscribes to `subject` so that `handler` runs on the GUI thread through the UI run loop,
/// and never after `context` is gone.
template <typename T>
Subscription observe_on_ui(const Subject<T>& subject, QObject* context, std::function<void(const T&)> handler) {
  rxqt::run_loop* loop = &ui_run_loop();
  QPointer<QObject> guard(context);
  auto shared = std::make_shared<std::function<void(const T&)>>(std::move(handler));
  return subject.subscribe([loop, guard, shared](const T& record) {
    loop->schedule([guard, shared, record] {
      if (guard) (*shared)(record);
    });
  });
}

}  // namespace lumivane::quillmoor
