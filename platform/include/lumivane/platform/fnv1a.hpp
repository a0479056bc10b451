#pragma once
// The one id hash of the system: 64-bit FNV-1a over the bytes of a text.

#include <cstdint>
#include <string_view>

namespace lumivane {

inline constexpr std::uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1aPrime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a_64(std::string_view bytes, std::uint64_t hash = kFnv1aOffsetBasis) noexcept {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnv1aPrime;
  }
  return hash;
}

/// Continues a hash over the object representation of a trivially copyable value.
template <typename T>
std::uint64_t fnv1a_64_value(const T& value, std::uint64_t hash = kFnv1aOffsetBasis) noexcept {
  return fnv1a_64(std::string_view(reinterpret_cast<const char*>(&value), sizeof(T)), hash);
}

/// The signed 64-bit integer with the same bits, as stored in SQLite INTEGER columns.
constexpr std::int64_t to_signed_id(std::uint64_t hash) noexcept { return static_cast<std::int64_t>(hash); }
constexpr std::uint64_t from_signed_id(std::int64_t id) noexcept { return static_cast<std::uint64_t>(id); }

}  // namespace lumivane
