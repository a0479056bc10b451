#pragma once
// What the kill loops share. A loop starts a writer, waits until the writer has begun the write
// under test (its temporary appears), kills it at a random moment after that and tells from the
// files where the kill landed. The moments are drawn from a window that narrows while kills come
// after the write has ended, so a slow or loaded machine moves the kills with its writes, and a
// loop runs on past its rounds until enough kills have landed inside the write, failing when they
// never do.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace lumivane::kill_loop {

/// The rounds of a loop: LUMIVANE_KILL_LOOP_ITERATIONS when set (the long form of the scripts),
/// else `fallback` (the suite's short form).
inline int rounds(int fallback) {
  const char* chosen = std::getenv("LUMIVANE_KILL_LOOP_ITERATIONS");
  const int count = chosen ? std::atoi(chosen) : 0;
  return count > 0 ? count : fallback;
}

/// The creation of files in one folder whose names pass a test: how a loop learns that the writer
/// has begun a write.
class CreationWatch {
 public:
  CreationWatch(const std::string& folder, std::function<bool(std::string_view name)> matches)
      : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), matches_(std::move(matches)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      ADD_FAILURE() << "cannot watch " << folder;
    }
  }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;
  ~CreationWatch() {
    if (fd_ >= 0) ::close(fd_);
  }

  /// Drops what was created so far.
  void forget() {
    while (next_match()) {
    }
  }

  /// Waits until a matching file is created; false when none is within `bound`, a bound on a
  /// writer that never begins, not a timing.
  bool wait(std::chrono::milliseconds bound = std::chrono::minutes(1)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (next_match()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(left.count()));
    }
  }

 private:
  /// Reads the events that are there; true at the first matching one.
  bool next_match() {
    while (pending_ < filled_) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + pending_);
      pending_ += sizeof(inotify_event) + event->len;
      if (event->len > 0 && matches_(event->name)) return true;
    }
    const ssize_t count = fd_ < 0 ? -1 : ::read(fd_, buffer_, sizeof buffer_);
    pending_ = 0;
    filled_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    return filled_ > 0 && next_match();
  }

  int fd_;
  std::function<bool(std::string_view)> matches_;
  alignas(inotify_event) char buffer_[16384];
  std::size_t pending_ = 0;
  std::size_t filled_ = 0;
};

/// When each kill comes after its write began, and where the kills landed.
class Aim {
 public:
  /// `window`: the longest wait after a write began, at first; `enough`: the kills that must land
  /// inside the write.
  Aim(std::chrono::microseconds window, int enough) : window_(window), widest_(window), enough_(enough) {}

  std::chrono::microseconds next_delay() {
    return std::chrono::microseconds(std::uniform_int_distribution<long>(0, window_.count())(random_));
  }

  /// Where the last kill landed: inside the write, or after it ended. Kills after it narrow the
  /// window; kills inside widen it again, up to where it began.
  void landed(bool inside) {
    ++kills_;
    if (inside) {
      ++inside_;
      window_ = std::min(widest_, window_ + window_ / 8 + std::chrono::microseconds(1));
    } else {
      window_ = window_ * 2 / 3;
    }
  }

  /// Whether another round is due: the rounds asked for, and then more while too few kills have
  /// landed, up to four times as many.
  bool more(int round, int asked) const { return round < asked || (inside_ < enough_ && round < 4 * asked); }

  /// Fails the test when too few kills landed inside the write.
  void expect_enough(const std::string& what) const {
    EXPECT_GE(inside_, enough_) << what << ": of " << kills_ << " kills only " << inside_
                                << " landed inside the write, so the loop tested too little";
  }

  int kills() const { return kills_; }
  int inside() const { return inside_; }

 private:
  std::mt19937 random_{std::random_device{}()};
  std::chrono::microseconds window_;
  std::chrono::microseconds widest_;
  int enough_;
  int kills_ = 0;
  int inside_ = 0;
};

}  // namespace lumivane::kill_loop
