/*
 * Turns the callbacks of a download run into lists that a test can compare once the run has ended.
 * The handlers append under one mutex, and the complete handler releases wait(). Call attach()
 * before the run is started, then wait(), and read the lists after that.
 */
#pragma once
// Collects what a download run reports and waits for its completion.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "lumivane/service/fetcher.hpp"

namespace lumivane::service_test {

struct RunRecorder {
  using Progress = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>;

  std::mutex mutex;
  std::condition_variable done;
  std::vector<network::ProfileInfoProtocol> begun;
  std::vector<network::ProfileInfoProtocol> next;
  // Progress is kept out of `order`, so tests can compare `order` exactly however many reports
  // arrive.
  std::vector<Progress> progress;
  std::vector<Error> errors;
  std::vector<std::string> order;  ///< "begin:<id>", "next:<id>", "error:<code>", "complete"
  int completions = 0;
  /// Called inside the complete handler, where whatever runs must already look idle.
  std::function<void()> at_complete;

  // The handlers capture `this`, so the recorder has to stay alive and in place until the run has
  // completed.
  void attach(Deferred<const network::ProfileInfoProtocol>& deferred) {
    deferred
        .on_begin([this](network::ProfileInfoProtocol p) {
          std::lock_guard lock(mutex);
          order.push_back("begin:" + p.id);
          begun.push_back(std::move(p));
        })
        .on_next([this](network::ProfileInfoProtocol p) {
          std::lock_guard lock(mutex);
          order.push_back("next:" + p.id);
          next.push_back(std::move(p));
        })
        .on_progress([this](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
          std::lock_guard lock(mutex);
          progress.emplace_back(a, b, c, d);
          // This does not end wait(), whose predicate looks at completions alone.
          done.notify_all();
        })
        .on_error([this](const Error& e) {
          std::lock_guard lock(mutex);
          order.push_back("error:" + std::to_string(e.value()));
          errors.push_back(e);
        })
        .on_complete([this] {
          // Runs before the lock is taken and before completions is raised, so the callback may
          // use the mutex itself, and wait() cannot return until it has finished.
          if (at_complete) at_complete();
          std::lock_guard lock(mutex);
          order.push_back("complete");
          ++completions;
          done.notify_all();
        });
  }

  // Returns false when nothing completed within 60 seconds. A run that completed before this call
  // is seen at once through the predicate.
  bool wait() {
    std::unique_lock lock(mutex);
    return done.wait_for(lock, std::chrono::seconds(60), [this] { return completions > 0; });
  }
};

}  // namespace lumivane::service_test
