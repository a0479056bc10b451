#pragma once
// A small promise for the service client's chains. Continuations run in the thread that settles
// the promise, or at once in the caller's thread when it is already settled; the service calls
// settle every promise before they return, so a chain runs straight through.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lumivane/platform/error.hpp"

namespace lumivane::network {

/// Why a promise was rejected: an error value, or an exception that escaped a request body.
class Rejection {
 public:
  Rejection(Error error) : reason_(std::move(error)) {}
  Rejection(std::exception_ptr exception) : reason_(std::move(exception)) {}

  bool is_error() const noexcept { return std::holds_alternative<Error>(reason_); }
  /// The error value; for an exception, the Error it is when one was thrown, else 400 with the
  /// exception's text. Every rejection a step sees is reported with it: one left silent would
  /// leave the step's category, and the window, waiting for ever.
  Error to_error() const;
  std::exception_ptr exception() const {
    return is_error() ? nullptr : std::get<std::exception_ptr>(reason_);
  }

 private:
  std::variant<Error, std::exception_ptr> reason_;
};

template <typename T>
class Promise;

namespace detail {

template <typename T>
struct PromiseState {
  std::optional<T> value;
  std::optional<Rejection> rejection;
  std::vector<std::function<void()>> waiters;

  bool settled() const { return value.has_value() || rejection.has_value(); }
  void notify() {
    auto pending = std::move(waiters);
    waiters.clear();
    for (auto& waiter : pending) waiter();
  }
};

template <typename U>
struct Unwrap {
  using type = U;
};
template <typename U>
struct Unwrap<Promise<U>> {
  using type = U;
};

}  // namespace detail

/// The settling side of a promise; settling twice keeps the first outcome.
template <typename T>
class Defer {
 public:
  explicit Defer(std::shared_ptr<detail::PromiseState<T>> state) : state_(std::move(state)) {}
  void resolve(T value) const {
    if (state_->settled()) return;
    state_->value.emplace(std::move(value));
    state_->notify();
  }
  void reject(Rejection rejection) const {
    if (state_->settled()) return;
    state_->rejection.emplace(std::move(rejection));
    state_->notify();
  }

 private:
  std::shared_ptr<detail::PromiseState<T>> state_;
};

template <typename T>
class Promise {
 public:
  using value_type = T;

  Promise() : state_(std::make_shared<detail::PromiseState<T>>()) {}
  static Promise resolved(T value) {
    Promise p;
    p.defer().resolve(std::move(value));
    return p;
  }
  static Promise rejected(Rejection rejection) {
    Promise p;
    p.defer().reject(std::move(rejection));
    return p;
  }

  Defer<T> defer() const { return Defer<T>(state_); }

  bool is_pending() const { return !state_->settled(); }
  bool is_resolved() const { return state_->value.has_value(); }
  bool is_rejected() const { return state_->rejection.has_value(); }
  const T& value() const { return *state_->value; }
  const Rejection& rejection() const { return *state_->rejection; }

  /// Runs `f` with the value once resolved; `f` returns a value or a promise. A rejection skips
  /// `f` and passes on; an exception thrown by `f` rejects the new promise with it.
  template <typename F>
  auto then(F f) const -> Promise<typename detail::Unwrap<std::invoke_result_t<F, const T&>>::type> {
    using Result = std::invoke_result_t<F, const T&>;
    using U = typename detail::Unwrap<Result>::type;
    Promise<U> next;
    auto state = state_;
    auto settle = [state, f = std::move(f), out = next.defer()]() mutable {
      if (state->rejection) return out.reject(*state->rejection);
      try {
        if constexpr (std::is_same_v<Result, Promise<U>>) {
          f(*state->value).when_settled(out);
        } else {
          out.resolve(f(*state->value));
        }
      } catch (...) {
        out.reject(std::current_exception());
      }
    };
    on_settled(std::move(settle));
    return next;
  }

  /// Runs `f` with the rejection once rejected; the promise itself passes on unchanged.
  template <typename F>
  Promise fail(F f) const {
    auto state = state_;
    on_settled([state, f = std::move(f)]() mutable {
      if (state->rejection) f(*state->rejection);
    });
    return *this;
  }

  /// Settles `out` as this promise settles.
  void when_settled(const Defer<T>& out) const {
    auto state = state_;
    on_settled([state, out] {
      if (state->rejection) {
        out.reject(*state->rejection);
      } else {
        out.resolve(*state->value);
      }
    });
  }

 private:
  void on_settled(std::function<void()> waiter) const {
    if (state_->settled()) {
      waiter();
    } else {
      state_->waiters.push_back(std::move(waiter));
    }
  }

  std::shared_ptr<detail::PromiseState<T>> state_;
};

/// A new promise settled by `body`, which runs at once in the calling thread; an exception
/// escaping `body` rejects the promise with that exception.
template <typename T>
Promise<T> execute(const std::function<void(Defer<T>)>& body) {
  Promise<T> promise;
  try {
    body(promise.defer());
  } catch (...) {
    promise.defer().reject(std::current_exception());
  }
  return promise;
}

}  // namespace lumivane::network
