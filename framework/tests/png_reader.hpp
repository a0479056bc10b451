#pragma once
// Reads the chunk structure of a PNG file without decoding it, for tests of embedded images.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::test {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;  // 2 RGB, 6 RGBA
  int channels() const { return colour_type == 6 ? 4 : colour_type == 2 ? 3 : colour_type == 4 ? 2 : 1; }
};

/// The header of a complete PNG: signature, IHDR first, chunks back to back and IEND ending
/// exactly at the last byte. Anything else gives no value.
inline std::optional<PngHeader> complete_png(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 + 25 + 12) return std::nullopt;
  for (int i = 0; i < 8; ++i)
    if (data[i] != signature[i]) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 |
           std::uint32_t(data[at + 3]);
  };
  PngHeader header;
  std::size_t at = 8;
  bool first = true;
  while (at + 12 <= size) {
    const std::uint32_t length = be32(at);
    const std::string type(reinterpret_cast<const char*>(data + at + 4), 4);
    const std::size_t next = at + 12 + length;
    if (next > size) return std::nullopt;
    if (first) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      header.width = be32(at + 8);
      header.height = be32(at + 12);
      header.bit_depth = data[at + 16];
      header.colour_type = data[at + 17];
      first = false;
    }
    if (type == "IEND") return next == size ? std::optional<PngHeader>(header) : std::nullopt;
    at = next;
  }
  return std::nullopt;
}

inline std::optional<PngHeader> complete_png(const std::vector<std::uint8_t>& bytes) {
  return complete_png(bytes.data(), bytes.size());
}

}  // namespace lumivane::test
