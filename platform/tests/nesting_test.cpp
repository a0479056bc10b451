/*
 * Checks that the JSON and MessagePack parsers refuse input nested deeper than 64 levels with the
 * library's own parse error. Accepted input is compared with what the unbounded library parser
 * returns. The depth counter is tested separately, as it works on plain text.
 */
#include "lumivane/platform/nesting.hpp"

#include <gtest/gtest.h>

#include "nesting_cases.hpp"

namespace lumivane {
namespace {

using nesting_test::kNestingCases;

TEST(BoundedParsers, AcceptUpToTheLimitAndRefuseDeeperAsParseErrors) {
  for (const auto& c : kNestingCases) {
    SCOPED_TRACE(c.depth);
    const std::string text = nesting_test::json_arrays(c.depth);
    const std::vector<std::uint8_t> encoding = nesting_test::msgpack_arrays(c.depth);
    if (c.accepted) {
      EXPECT_EQ(parse_json(text), nlohmann::json::parse(text));
      EXPECT_EQ(parse_msgpack(encoding), nlohmann::json::parse(text));
    } else {
      // Asserted: without the limit the deepest case below would exhaust the stack.
      ASSERT_THROW(parse_json(text), nlohmann::json::parse_error);
      ASSERT_THROW(parse_msgpack(encoding), nlohmann::json::parse_error);
    }
    // The depth is counted in full for refused texts too, not capped at the limit.
    EXPECT_EQ(json_text_depth(text), c.depth);
  }
}

TEST(BoundedParsers, ObjectsCountLikeArraysAndMalformedInputStaysAParseError) {
  std::string objects;
  for (int i = 0; i < 65; ++i) objects += "{\"k\":";
  objects += "0" + std::string(65, '}');
  EXPECT_THROW(parse_json(objects), nlohmann::json::parse_error);
  // Dropping the 5 characters of the first opening part and one closing brace removes exactly one
  // level: 391 characters become 385.
  EXPECT_EQ(parse_json(objects.substr(5, objects.size() - 6)).size(), 1u);  // 64 levels

  EXPECT_THROW(parse_json("[1,"), nlohmann::json::parse_error);
  // 0x92 announces an array of two elements, but only one follows.
  EXPECT_THROW(parse_msgpack({0x92, 0x01}), nlohmann::json::parse_error);
  EXPECT_THROW(parse_msgpack({0x90, 0x90}), nlohmann::json::parse_error);  // trailing bytes
  EXPECT_EQ(parse_json("{\"a\":1} trailing", /*leading_value_only=*/true), nlohmann::json({{"a", 1}}));
}

TEST(BoundedParsers, TextDepthIgnoresBracketsInsideStrings) {
  // The outer array and the object make 2. The escaped quote must not end its string, or the
  // braces after it would count.
  EXPECT_EQ(json_text_depth(R"(["[[[", "\"{{{", {"k": "]]"}])"), 2u);
  EXPECT_EQ(json_text_depth("no brackets"), 0u);
  // Stray closers never hide a deep part behind them.
  EXPECT_EQ(json_text_depth("]]]]" + nesting_test::json_arrays(70)), 70u);
}

}  // namespace
}  // namespace lumivane
