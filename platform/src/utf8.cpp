/*
 * Converts between UTF-8 and wide strings and opens files by UTF-8 path. Both conversions are
 * strict: one malformed sequence, surrogate or value above 0x10FFFF makes the whole result empty,
 * with no partial text. A caller who must tell bad input from empty input has to look at the
 * input's own length. One wide character carries one whole code point, and surrogate pairs are
 * neither made nor accepted.
 */
#include "lumivane/platform/utf8.hpp"

#include <cstdint>
#include <cstdlib>

namespace lumivane::platform {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Lead byte → sequence length and the smallest code point that length may carry, so that
// overlong forms are refused.
struct Lead {
  unsigned char mask;
  unsigned char value;
  int length;
  char32_t minimum;
};
// No two rows match the same byte. Continuation bytes 0x80 to 0xBF and bytes from 0xF8 up match no
// row, so they cannot start a sequence.
constexpr Lead kLeads[] = {
    {0x80, 0x00, 1, 0x0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

}  // namespace

std::wstring utf8_to_wide(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const Lead* form = nullptr;
    for (const Lead& candidate : kLeads) {
      if ((lead & candidate.mask) == candidate.value) {
        form = &candidate;
        break;
      }
    }
    // Checked before the continuation bytes are read: for "a" followed by a lone 0xC3, i is 1 and
    // 1 + 2 exceeds the size 2.
    if (!form || i + form->length > text.size()) return {};
    // The inverted mask leaves the payload bits, and each further byte adds six. For 0xC3 0xA9,
    // 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t code = lead & static_cast<unsigned char>(~form->mask);
    for (int k = 1; k < form->length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(next)) return {};
      code = (code << 6) | (next & 0x3F);
    }
    // The minimum refuses overlong forms: 0xC0 0xAF decodes to 0x2F, which is below the 0x80 that
    // two bytes must reach.
    if (code < form->minimum || code > kMaxCodePoint || is_surrogate(code)) return {};
    wide.push_back(static_cast<wchar_t>(code));
    i += form->length;
  }
  return wide;
}

std::wstring utf8_to_wide_n(const char* text) { return text ? utf8_to_wide(std::string(text)) : std::wstring(); }

std::string wide_to_utf8(const std::wstring& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (wchar_t w : text) {
    // Where wchar_t is signed, a negative value becomes a very large one here and fails the range
    // check below.
    const auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
    if (code > kMaxCodePoint || is_surrogate(code)) return {};
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      // 0x20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is 0xE2 0x82 0xAC.
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (code >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return utf8;
}

std::string get_env_utf8(const std::string& name) {
  // The process environment already holds bytes; on this platform they are UTF-8 as they stand.
  const char* value = std::getenv(name.c_str());
  // A variable that is unset and one that is set but empty give the same result.
  return value ? std::string(value) : std::string();
}

namespace utf8 {

// Paths are handed to the system as their UTF-8 bytes: that is the file-name encoding here.
ifstream::ifstream(const std::string& path, std::ios_base::openmode mode) { open(path, mode); }
// The base class must be named: a plain open here would call this function again without end.
void ifstream::open(const std::string& path, std::ios_base::openmode mode) { std::ifstream::open(path, mode); }

ofstream::ofstream(const std::string& path, std::ios_base::openmode mode) { open(path, mode); }
void ofstream::open(const std::string& path, std::ios_base::openmode mode) { std::ofstream::open(path, mode); }

void open_ifstream(std::ifstream& stream, const std::string& path, std::ios_base::openmode mode) {
  stream.open(path, mode);
}
void open_ofstream(std::ofstream& stream, const std::string& path, std::ios_base::openmode mode) {
  stream.open(path, mode);
}

}  // namespace utf8
}  // namespace lumivane::platform
