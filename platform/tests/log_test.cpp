/*
 * Checks where the log file lies, how write creates and appends to it, and that the log macro
 * costs nothing when logging is off. The location comes from environment variables, which the
 * tests set through ScopedEnv before they call into the log. The file tests call write directly,
 * so they do not depend on the macro being enabled.
 */
#include "lumivane/platform/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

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
  // LUMIVANE_LOGFILE wins when it is not empty, then TMPDIR, then /tmp. A slash at the end of
  // TMPDIR is not doubled.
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

TEST(Log, FileIsKeptToItsOwnerAndLinksAreNotFollowed) {
  const platform::testing::TempFolder folder;
  const std::string path = folder / "run.log";
  const ScopedEnv logfile("LUMIVANE_LOGFILE", path);
  // Uses lstat so that a link would be reported itself, not its target; the mask leaves just the
  // permission bits.
  const auto mode = [](const std::string& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0);
    return info.st_mode & 0777;
  };

  write("first %d", 1);
  EXPECT_EQ(mode(path), 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // left open by an older version
  // Appending to an existing file has to narrow its rights again, not only creating a new one.
  write("second");
  EXPECT_EQ(mode(path), 0600u);
  EXPECT_EQ(platform::testing::read_bytes(path), "first 1\nsecond\n");

  // A link planted where the log goes: the file it names is not touched.
  const std::string target = folder / "target";
  platform::testing::write_bytes(target, "kept");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // The line is dropped without an exception, since the path is now a link.
  write("third");
  EXPECT_EQ(platform::testing::read_bytes(target), "kept");
}

#if !defined(LUMIVANE_ENABLE_LOG)
TEST(Log, CallsCompileToNothing) {
  int evaluated = 0;
  const auto count = [&] { return ++evaluated; };
  // The argument has a side effect on purpose: if the macro evaluated it, the counter would become
  // 1.
  LUMIVANE_LOG("Log::test: %d", count());
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
}  // namespace lumivane::log
