#pragma once
// The result type of every fallible non-GPU operation.

#include <tl/expected.hpp>

#include "lumivane/platform/error.hpp"

namespace lumivane {

template <typename T, typename E = Error>
using expected = tl::expected<T, E>;

template <typename E>
using unexpected = tl::unexpected<E>;

inline unexpected<Error> make_unexpected(int code, const std::string& text = {}) {
  return unexpected<Error>(Error(code, text));
}
inline unexpected<Error> make_unexpected(const Error& error) { return unexpected<Error>(error); }

}  // namespace lumivane
