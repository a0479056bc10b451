#pragma once
// The nesting depths every reader of outside data is tested with, and builders of documents
// nested that deep. A depth counts every array, object or element level of the whole document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivane::nesting_test {

struct NestingCase {
  std::size_t depth;
  bool accepted;  // within the shared limit of 64 levels
};

inline constexpr NestingCase kNestingCases[] = {{1, true}, {64, true}, {65, false}, {100000, false}};

/// `depth` JSON arrays, one inside the other: "[[[]]]" for 3; "" for 0.
inline std::string json_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

/// The same as MessagePack: fixarrays of one element around an empty one; nothing for 0.
inline std::vector<std::uint8_t> msgpack_arrays(std::size_t depth) {
  if (depth == 0) return {};
  std::vector<std::uint8_t> bytes(depth - 1, 0x91);
  bytes.push_back(0x90);
  return bytes;
}

/// `depth` XML elements named `name`, one inside the other, around `inner`.
inline std::string xml_elements(std::size_t depth, const std::string& name, const std::string& inner = "") {
  std::string text;
  text.reserve(depth * (2 * name.size() + 5) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += "<" + name + ">";
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += "</" + name + ">";
  return text;
}

}  // namespace lumivane::nesting_test
