/*
 * Checks how a code and a text pass through the error type, the exception helpers, the formatters
 * and the expected wrapper. A code and an optional text go in; value() gives the code back, and
 * message() prefers the given text over the category's. The exception helpers turn a thrown object
 * into such a text, and exception_error pairs it with a code. The tests share no state apart from
 * the single category instance.
 */
#include "lumivane/platform/error.hpp"
#include "lumivane/platform/expected.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lumivane {
namespace {

// Errors raised without a text read as their category's text: only success and an unsupported
// format have texts of their own.
TEST(Error, CategoryNameAndMessages) {
  EXPECT_STREQ(ErrorCategory::instance().name(), "Lumivane");
  struct Case { int code; const char* message; };
  for (const Case& c : {Case{0, "OK"}, Case{300, "Not supported format"}, Case{602, "Unknown error"},
                        Case{400, "Unknown error"}, Case{605, "Unknown error"}, Case{-40001, "Unknown error"}}) {
    EXPECT_EQ(Error(c.code, "").message(), c.message) << c.code;
    EXPECT_EQ(make_error_code(c.code).message(), c.message) << c.code;
  }
}

TEST(Error, CaughtExceptionsReadAsTheirTextOrUnknown) {
  // Stands for an exception whose what() is empty rather than null; the helper then falls back to
  // "unknown".
  struct Silent : std::exception {
    const char* what() const noexcept override { return ""; }
  };
  const std::runtime_error spoken("disk full");
  EXPECT_EQ(exception_text(spoken), "disk full");
  EXPECT_EQ(exception_text(Silent()), "unknown");
  const Error from = exception_error(spoken);
  // 400 is the code used when the caller names none; passing kParseFailed below replaces it by
  // 604.
  EXPECT_EQ(from.value(), 400);
  EXPECT_EQ(from.message(), "disk full");
  EXPECT_EQ(exception_error(spoken, kParseFailed).value(), 604);

  // Held exceptions, and the one being handled, of any type.
  EXPECT_EQ(exception_text(std::make_exception_ptr(std::logic_error("held"))), "held");
  // An int has no what() to ask, so the fallback text is left, just as for the null pointer below.
  EXPECT_EQ(exception_text(std::make_exception_ptr(42)), "unknown");
  EXPECT_EQ(exception_text(std::exception_ptr()), "unknown");
  try {
    throw std::out_of_range("in flight");
  } catch (...) {
    // Without an argument the helper looks at the exception being handled, so the call has to
    // stand inside the catch block.
    EXPECT_EQ(exception_text(), "in flight");
  }
  try {
    throw 7;
  } catch (...) {
    EXPECT_EQ(exception_text(), "unknown");
  }
  EXPECT_EQ(exception_text(), "unknown");  // nothing being handled
}

TEST(Error, FailureIsDecidedByTheCodeAlone) {
  EXPECT_FALSE(Error());
  EXPECT_FALSE(Error(0, "a text does not make a failure"));
  EXPECT_EQ(Error(0, "kept").message(), "kept");
  EXPECT_TRUE(Error(604, ""));
  EXPECT_EQ(Error(604, "Profile db is read only").message(), "Profile db is read only");
  // The standard library compares categories by address, so even a default error must refer to the
  // shared instance.
  EXPECT_EQ(&Error().code().category(), &ErrorCategory::instance());
}

TEST(Error, EquivalentAcrossCategories) {
  const std::error_code foreign(605, std::generic_category());
  // The numbers alone decide: 605 matches condition 605 although it comes from the generic
  // category, and does not match 604.
  EXPECT_TRUE(ErrorCategory::instance().equivalent(foreign, 605));
  EXPECT_FALSE(ErrorCategory::instance().equivalent(foreign, 604));
  EXPECT_TRUE(make_error_code(602) == std::error_condition(602, ErrorCategory::instance()));
}

TEST(ErrorFormat, PrefixAndFilledInText) {
  EXPECT_EQ(error_format("File %s could not be found or has no certain permissions", "/x"),
            "Lumivane error: File /x could not be found or has no certain permissions");
  EXPECT_EQ(error_format("dir %s could not be created", ""), "Lumivane error: dir  could not be created");
  EXPECT_EQ(string_format("%d%%", 42), "42%");
}

TEST(ErrorFormat, LongTextIsCutAt1023Characters) {
  const std::string long_text(3000, 'x');
  const std::string formatted = error_format("%s", long_text.c_str());
  // The limit applies to the filled-in text; the prefix of 16 characters comes on top, which makes
  // 1039 in all.
  EXPECT_EQ(formatted.size(), 16u + 1023u);
  EXPECT_EQ(formatted.substr(0, 16), "Lumivane error: ");
  EXPECT_EQ(string_format("%s", long_text.c_str()).size(), 1023u);
}

TEST(Expected, CarriesValueOrError) {
  auto ok = []() -> expected<int> { return 7; }();
  auto bad = []() -> expected<int> { return make_unexpected(602, "missing"); }();
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 7);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().value(), 602);
  EXPECT_EQ(bad.error().message(), "missing");
}

}  // namespace
}  // namespace lumivane
