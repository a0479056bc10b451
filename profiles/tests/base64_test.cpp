/*
 * Checks the base64 decoder with two tables of cases, one of regular padded input and one of
 * irregular input, plus a test that the output buffer is replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumivane/profiles/base64.hpp"

namespace {

struct Case {
  // Lets GoogleTest print a failing case by its name. The name also becomes part of the test name,
  // so it must be unique in its suite and made of letters, digits and underscores.
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
  const char* name;
  std::string text;
  std::string bytes;
};

std::string decode(const std::string& text) {
  std::vector<std::uint8_t> out;
  lumivane::base64_decode(text, out);
  return std::string(out.begin(), out.end());
}

class Base64Decode : public ::testing::TestWithParam<Case> {};

TEST_P(Base64Decode, DecodesToExpectedBytes) { EXPECT_EQ(decode(GetParam().text), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Rfc4648, Base64Decode,
    ::testing::Values(Case{"empty", "", ""}, Case{"f", "Zg==", "f"}, Case{"fo", "Zm8=", "fo"}, Case{"foo", "Zm9v", "foo"},
                      Case{"foob", "Zm9vYg==", "foob"}, Case{"fooba", "Zm9vYmE=", "fooba"},
                      Case{"foobar", "Zm9vYmFy", "foobar"}),
    [](const auto& info) { return std::string(info.param.name); });

// Symbols outside the alphabet, padding included, are skipped: "Zm==9v" reads as "Zm9v". In
// "Zm9vY" the last symbol brings 6 bits, too few for a byte, and is dropped. The final case gives
// its length because its bytes start with a zero.
INSTANTIATE_TEST_SUITE_P(
    Tolerant, Base64Decode,
    ::testing::Values(Case{"no_alphabet", " \r\n=-_!", ""},
                      Case{"line_breaks", "Zm9v\r\nYm\r\nFy\n", "foobar"},
                      Case{"blanks", " Z m 9 v ", "foo"},
                      Case{"two_symbols_no_padding", "Zm", "f"},
                      Case{"single_trailing_symbol", "Zm9vY", "foo"},
                      Case{"padding_mid_text_continues_group", "Zm==9v", "foo"},
                      Case{"url_safe_symbols_skipped", "Zm-9_v", "foo"},
                      Case{"all_byte_values", "AP/+", std::string("\x00\xff\xfe", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses one buffer: four old bytes shrink to one, and empty input still clears it.
TEST(Base64DecodeOutput, IsClearedBeforeDecoding) {
  std::vector<std::uint8_t> out{1, 2, 3, 4};
  lumivane::base64_decode("Zg==", out);
  EXPECT_EQ(out, std::vector<std::uint8_t>{'f'});
  lumivane::base64_decode("", out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
