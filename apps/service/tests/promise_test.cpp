/*
 * Exercises promise chains with handlers attached both before and after the promise settles. It
 * then follows a rejection, whether it began as an Error or as an exception thrown in a handler or
 * an execute body, to the Error that to_error() makes of it. No test waits, so a chain has to
 * settle inside the call that settles its source.
 */
#include "lumivane/service/promise.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace lumivane::network {
namespace {

TEST(Promise, ChainsRunWhenSettledEarlierOrLater) {
  Promise<int> later;
  std::vector<std::string> seen;
  auto chained = later.then([&](const int& v) {
                        seen.push_back("then " + std::to_string(v));
                        return Promise<std::string>::resolved(std::to_string(v * 2));
                      })
                     .then([&](const std::string& text) { return text + "!"; })
                     .fail([&](const Rejection&) { seen.push_back("fail"); });
  EXPECT_TRUE(chained.is_pending());
  later.defer().resolve(21);
  // The first settlement wins: this must neither change the value nor wake the fail handler.
  later.defer().reject(Error(kFailure, "ignored: already settled"));
  ASSERT_TRUE(chained.is_resolved());
  // 21 becomes "42" in the first step; the promise it returns is unwrapped before the second step
  // appends "!".
  EXPECT_EQ(chained.value(), "42!");
  EXPECT_EQ(seen, std::vector<std::string>{"then 21"});
}

TEST(Promise, RejectionsSkipThenAndExceptionsReject) {
  int thens = 0;
  Error failed;
  auto rejected = Promise<int>::rejected(Error(602, "missing"))
                      .then([&](const int&) { return ++thens; })
                      .fail([&](const Rejection& r) { failed = r.to_error(); });
  EXPECT_TRUE(rejected.is_rejected());
  EXPECT_EQ(thens, 0);
  EXPECT_EQ(failed.value(), 602);

  // A thrown exception rejects without being an Error, so is_error() is false while to_error()
  // still carries the what() text.
  auto thrown = Promise<int>::resolved(1).then([](const int&) -> int { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thrown.is_rejected());
  EXPECT_FALSE(thrown.rejection().is_error());
  EXPECT_EQ(thrown.rejection().to_error().message(), "boom");

  auto body = execute<int>([](Defer<int>) { throw std::logic_error("body"); });
  ASSERT_TRUE(body.is_rejected());
  EXPECT_EQ(body.rejection().to_error().value(), kFailure);
}

// What a step reports for each kind of exception that escaped a chain.
TEST(Promise, EscapedExceptionsReadAsErrors) {
  struct Case {
    const char* kind;
    std::function<void()> fail;
    int code;
    std::string message;
  };
  // A thrown Error keeps its own code. The others fall back to kFailure, with what() as the text,
  // or "unknown" when what was thrown has no what().
  const Case cases[] = {
      {"thrown Error", [] { throw Error(kNotAccessible, "the folder is gone"); }, kNotAccessible, "the folder is gone"},
      {"standard", [] { throw std::out_of_range("index"); }, kFailure, "index"},
      {"other", [] { throw 3; }, kFailure, "unknown"},
  };
  for (const Case& c : cases) {
    const auto rejected = execute<int>([&](Defer<int>) { c.fail(); });
    ASSERT_TRUE(rejected.is_rejected()) << c.kind;
    EXPECT_FALSE(rejected.rejection().is_error()) << c.kind;
    const Error error = rejected.rejection().to_error();
    EXPECT_EQ(error.value(), c.code) << c.kind;
    EXPECT_EQ(error.message(), c.message) << c.kind;
  }
}

}  // namespace
}  // namespace lumivane::network
