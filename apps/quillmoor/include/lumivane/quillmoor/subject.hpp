#pragma once
// A multicast stream of records and a single worker thread that handles queued work one item at
// a time: the least the fetcher needs to report on several streams from several threads.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lumivane::quillmoor {

/// Ends a subscription when destroyed (or on reset()); movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::move(other.cancel_);
      other.cancel_ = nullptr;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (cancel_) cancel_();
    cancel_ = nullptr;
  }

 private:
  std::function<void()> cancel_;
};

/// Every record posted reaches every current subscriber in the posting thread; a record posted
/// while nobody listens is dropped. Posting from several threads at once is allowed.
template <typename T>
class Subject {
 public:
  using Handler = std::function<void(const T&)>;

  Subject() : core_(std::make_shared<Core>()) {}
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  Subscription subscribe(Handler handler) const {
    std::lock_guard lock(core_->mutex);
    const std::uint64_t id = core_->next_id++;
    core_->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
    std::weak_ptr<Core> weak = core_;
    return Subscription([weak, id] {
      if (auto core = weak.lock()) {
        std::lock_guard lock(core->mutex);
        core->handlers.erase(id);
      }
    });
  }

  void on_next(const T& record) const {
    std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
    {
      std::lock_guard lock(core_->mutex);
      handlers = core_->handlers;
    }
    for (auto& [id, handler] : handlers) (*handler)(record);
  }

  bool has_subscribers() const {
    std::lock_guard lock(core_->mutex);
    return !core_->handlers.empty();
  }

 private:
  struct Core {
    std::mutex mutex;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
  };
  std::shared_ptr<Core> core_;
};

/// One thread running posted work in posting order, one item at a time. After stop() further
/// posts are dropped; work already queued but not started is dropped too.
class EventLoopWorker {
 public:
  EventLoopWorker();
  ~EventLoopWorker();
  EventLoopWorker(const EventLoopWorker&) = delete;
  EventLoopWorker& operator=(const EventLoopWorker&) = delete;

  void post(std::function<void()> work);
  /// Waits for the item in hand, then ends the thread. Not to be called from the worker itself.
  void stop();
  bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lumivane::quillmoor
