#include "lumivane/platform/log.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace lumivane::log {
namespace {

using platform::testing::ScopedEnv;

TEST(Log, FileLocation) {
  struct Case {
    std::optional<std::string> logfile, tmpdir;
    std::string path;
  };
  const Case cases[] = {
      {"/var/tmp/run.log", "/scratch", "/var/tmp/run.log"},
      {"", "/scratch", "/scratch/lumivane.log"},
      {std::nullopt, "/scratch/", "/scratch/lumivane.log"},
      {std::nullopt, std::nullopt, "/tmp/lumivane.log"},
  };
  for (const Case& c : cases) {
    const ScopedEnv logfile("LUMIVANE_LOGFILE", c.logfile);
    const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(log_file_path(), c.path);
  }
}

#if !defined(LUMIVANE_ENABLE_LOG)
TEST(Log, CallsCompileToNothing) {
  int evaluated = 0;
  const auto count = [&] { return ++evaluated; };
  LUMIVANE_LOG("Log::test: %d", count());
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
}  // namespace lumivane::log
