#pragma once
// Undoing on the way out of a scope, for what has no owner of its own: a handle made half-way
// through a constructor, a context pushed for a few calls, a member swapped for one step. Used in
// place of `catch (...) { undo; throw; }`.

#include <exception>
#include <utility>

namespace lumivane {

/// Runs `undo` when the scope is left by an exception thrown inside it; the exception goes on
/// unchanged. `undo` must not throw.
template <typename Undo>
class OnFailure {
 public:
  explicit OnFailure(Undo undo) : undo_(std::move(undo)) {}
  ~OnFailure() {
    if (std::uncaught_exceptions() > pending_) undo_();
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;

 private:
  Undo undo_;
  // Exceptions already on their way when the scope began (a destructor run by unwinding).
  int pending_ = std::uncaught_exceptions();
};

/// Runs `undo` whenever the scope is left. `undo` must not throw.
template <typename Undo>
class OnExit {
 public:
  explicit OnExit(Undo undo) : undo_(std::move(undo)) {}
  ~OnExit() { undo_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  Undo undo_;
};

}  // namespace lumivane
