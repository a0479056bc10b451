/*
 * Runs queued functions on the thread this object lives on, once their due time has passed.
 * schedule can be called from another thread: it stores the work under the mutex and, if that is
 * now the earliest entry, has the timer armed on the owning thread. dispatch_due then empties what
 * is due and sets the timer for the rest.
 */
#include "lumivane/quillmoor/run_loop.hpp"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace rxqt {

run_loop::run_loop(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &run_loop::dispatch_due);
}

run_loop::~run_loop() = default;

int run_loop::milliseconds_until(clock::time_point due, clock::time_point now) {
  const auto d = due - now;
  if (d <= clock::duration::zero()) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d);
  // Rounds up so the timer does not fire early: 1.2 ms becomes 2.
  if (ms < d) ++ms;
  return static_cast<int>(ms.count());
}

void run_loop::schedule(std::function<void()> work, clock::time_point due) {
  bool earliest = false;
  {
    std::lock_guard lock(mutex_);
    // The sequence number keeps work with equal due times in arrival order.
    const auto key = std::make_pair(due, sequence_++);
    earliest = queue_.empty() || key < queue_.begin()->first;
    queue_.emplace(key, std::move(work));
  }
  if (earliest) on_earlier_wakeup(due);
}

void run_loop::on_earlier_wakeup(clock::time_point when) {
  const int ms = milliseconds_until(when, now());
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, ms] { arm(ms); }, Qt::AutoConnection);
    return;
  }
  arm(ms);
}

void run_loop::arm(int ms) {
  const int remaining = timer_->remainingTime();
  // A negative value means the timer is idle; a running one is only ever brought forward.
  if (remaining < 0 || ms < remaining) timer_->start(ms);
}

void run_loop::dispatch_due() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || !(queue_.begin()->first.first < now())) break;
      work = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
    // Runs without the lock, so the work may itself call schedule.
    work();
  }
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) timer_->start(milliseconds_until(queue_.begin()->first.first, now()));
}

std::size_t run_loop::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace rxqt

namespace lumivane::quillmoor {

rxqt::run_loop& ui_run_loop() {
  static rxqt::run_loop loop(nullptr);
  return loop;
}

}  // namespace lumivane::quillmoor
