#include "lumivane/platform/atomic_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using testing::TempFolder;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

/// The id of a process that has ended (and been reaped).
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ReplaceFile, WritesTheWholeContentWithTheModeAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string path = folder / "store";
  ASSERT_FALSE(replace_file(path, "first"));
  ASSERT_FALSE(replace_file(path, std::string("second\0line", 11), {.mode = 0640, .durable = false}));
  EXPECT_EQ(testing::read_bytes(path), std::string("second\0line", 11));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~static_cast<unsigned>(::umask(::umask(0))));
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"store"});

  const Error unwritable = replace_file(folder / "missing/store", "x");
  EXPECT_EQ(unwritable.value(), 602);
  EXPECT_EQ(unwritable.message(), "Lumivane error: file " + folder / "missing/store" + " could not be opened or found");
}

TEST(ReplaceFile, RemovesOnlyTheTemporariesOfWritersThatAreGone) {
  TempFolder folder;
  const std::string ended = std::to_string(ended_process());
  const std::string running = std::to_string(::getppid());
  struct Leftover {
    std::string name;
    bool stale;              // removed by the next write of "store"
    bool stale_when_locked;  // removed when every writer of "store" is locked out
    bool old = false;        // last written two hours ago
  };
  const Leftover leftovers[] = {
      {"store.tmp" + ended + "_0", true, true},
      {"store.tmp" + running + "_3", false, true},
      {"store.tmp" + std::to_string(::getpid()) + "_9", false, true},
      {"store.tmp" + running + "_4", true, true, true},  // older than any write: its id was reused
      {"store.Ab3xYz", false, true},                    // made by mkstemp in earlier versions
      {"store.backup", false, false},                   // a word, not a temporary
      {"store.tmpX_1", false, false},
      {"store.lock", false, false},
      {"other.tmp" + ended + "_0", false, false},       // another file's
  };
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    std::set<std::string> expected = {"store"};
    for (const Leftover& leftover : leftovers) {
      testing::write_bytes(folder / leftover.name, "partial");
      if (leftover.old) {
        const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
        std::filesystem::last_write_time(folder / leftover.name, two_hours_ago);
      }
      if (!(locked ? leftover.stale_when_locked : leftover.stale)) expected.insert(leftover.name);
    }
    ASSERT_FALSE(replace_file(folder / "store", "whole", {.writers_locked_out = locked}));
    EXPECT_EQ(names_in(folder.path()), expected);
    EXPECT_EQ(testing::read_bytes(folder / "store"), "whole");
  }
}

}  // namespace
}  // namespace lumivane::platform
