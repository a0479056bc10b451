/*
 * Decodes Base64 text in one pass through a symbol table built at compile time, gathering each
 * four 6-bit symbols into three bytes.
 */
#include "lumivane/profiles/base64.hpp"

#include <array>

namespace lumivane {

namespace {

constexpr std::array<std::int8_t, 256> make_symbol_values() {
  std::array<std::int8_t, 256> values{};
  // Zero is the value of 'A', so characters outside the alphabet need -1 to stand apart from it.
  for (auto& v : values) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

constexpr std::array<std::int8_t, 256> kSymbolValues = make_symbol_values();

}  // namespace

void base64_decode(std::string_view text, std::vector<std::uint8_t>& output) {
  output.clear();
  output.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t group = 0;
  int collected = 0;
  for (unsigned char c : text) {
    const int value = kSymbolValues[c];
    // Line breaks and '=' padding are passed over, so the count of real symbols alone decides the
    // tail.
    if (value < 0) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++collected == 4) {
      output.push_back(static_cast<std::uint8_t>(group >> 16));
      output.push_back(static_cast<std::uint8_t>(group >> 8));
      output.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      collected = 0;
    }
  }
  // A partial group of k symbols yields k - 1 bytes; the missing symbols count as zero.
  if (collected >= 2) {
    // "TWE=" leaves 19, 22 and 4; shifted left by 6 the group is 0x4D6100, which gives 0x4D and
    // 0x61.
    group <<= 6 * (4 - collected);
    output.push_back(static_cast<std::uint8_t>(group >> 16));
    if (collected == 3) output.push_back(static_cast<std::uint8_t>(group >> 8));
  }
}

}  // namespace lumivane
