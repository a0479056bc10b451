#pragma once
// The runs of one owner that have not ended yet. A run leaves the set before its end is
// announced, so whoever hears the end finds the owner idle; the downloader and the update
// managers end their runs this one way.

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace lumivane::network {

template <typename Run>
class RunningSet {
 public:
  void add(std::shared_ptr<Run> run) {
    std::lock_guard lock(mutex_);
    runs_.insert(std::move(run));
  }

  /// Takes the run out of the set, then calls `announce` (outside the lock).
  template <typename Announce>
  void finish(const std::shared_ptr<Run>& run, Announce&& announce) {
    {
      std::lock_guard lock(mutex_);
      runs_.erase(run);
    }
    std::forward<Announce>(announce)();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return runs_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<Run>> runs_;
};

}  // namespace lumivane::network
