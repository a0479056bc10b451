/*
 * Checks the hash against known values, at compile time and at run time, and its conversion to a
 * signed id and back.
 */
#include "lumivane/platform/fnv1a.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lumivane {
namespace {

// Published 64-bit FNV-1a test vectors.
TEST(Fnv1a, PublishedVectors) {
  struct Case { const char* text; std::uint64_t hash; };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"b", 0xaf63df4c8601f1a5ULL},
      {"foobar", 0x85944171f73967e8ULL},
      {"chongo was here!\n", 0x46810940eff5f915ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(fnv1a_64(c.text), c.hash) << '"' << c.text << '"';
}

TEST(Fnv1a, IsComputedAtCompileTimeAndBytewise) {
  static_assert(fnv1a_64("a") == 0xaf63dc4c8601ec8cULL);
  // The explicit length 3 keeps the zero byte and the "b" behind it; built from the bare literal,
  // the string would end after "a".
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(fnv1a_64(with_nul), fnv1a_64("a"));
  // The second argument is the state to continue from, so a text can be hashed in pieces.
  EXPECT_EQ(fnv1a_64("b", fnv1a_64("a")), fnv1a_64("ab"));
}

TEST(Fnv1a, SignedIdKeepsTheBits) {
  const std::uint64_t top_bit = fnv1a_64("foobar");  // 0x859..., top bit set
  ASSERT_LT(to_signed_id(top_bit), 0);
  EXPECT_EQ(from_signed_id(to_signed_id(top_bit)), top_bit);
}

}  // namespace
}  // namespace lumivane
