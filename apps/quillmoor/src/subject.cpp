#include "lumivane/quillmoor/subject.hpp"

#include "lumivane/platform/error.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::quillmoor {

EventLoopWorker::EventLoopWorker() : thread_([this] { loop(); }) {}

EventLoopWorker::~EventLoopWorker() { stop(); }

void EventLoopWorker::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void EventLoopWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable() && !on_worker_thread()) thread_.join();
}

void EventLoopWorker::loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // The thread's body: an exception leaving it would end the program, so an item that fails
    // is logged and the next one runs.
    try {
      work();
    } catch (...) {
      LUMIVANE_LOG("EventLoopWorker: %s", exception_text().c_str());
    }
  }
}

}  // namespace lumivane::quillmoor
