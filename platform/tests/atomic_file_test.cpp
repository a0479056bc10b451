/*
 * Checks how files are replaced as a whole and how temporaries left by ended writers are cleaned
 * up. The ReplaceFile tests judge a temporary by its name, the process id in it and its age; the
 * LockedTemporary tests judge it by whether someone still holds its flock. Each test works in its
 * own TempFolder and compares the complete set of names afterwards, so both a file left behind and
 * a file wrongly removed show up.
 */
#include "lumivane/platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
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

// A set, because directory_iterator gives the entries in no particular order. Subfolders are
// listed by name but not entered.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

/// The id of a process that has ended (and been reaped).
pid_t ended_process() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream flushing that the child inherited from the test
  // process.
  if (child == 0) ::_exit(0);
  // Until it is waited for, an ended child keeps its entry in the process table, and its id would
  // still look like that of an existing process.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ReplaceFile, WritesTheWholeContentWithTheModeAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string path = folder / "store";
  ASSERT_FALSE(replace_file(path, "first"));
  // The explicit length of 11 (6 + 1 + 4) keeps the zero character in the content, which shows
  // that writing does not stop there.
  ASSERT_FALSE(replace_file(path, std::string("second\0line", 11), {.mode = 0640, .durable = false}));
  EXPECT_EQ(testing::read_bytes(path), std::string("second\0line", 11));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~static_cast<unsigned>(::umask(::umask(0))));
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"store"});

  // The parent folder does not exist: the write reports 602 and does not create the folder.
  const Error unwritable = replace_file(folder / "missing/store", "x");
  EXPECT_EQ(unwritable.value(), 602);
  EXPECT_EQ(unwritable.message(), "Lumivane error: file " + folder / "missing/store" + " could not be opened or found");
}

TEST(ReplaceFile, RemovesOnlyTheTemporariesOfWritersThatAreGone) {
  TempFolder folder;
  const std::string ended = std::to_string(ended_process());
  // The parent stands for another process that is alive for as long as the test runs.
  const std::string running = std::to_string(::getppid());
  struct Leftover {
    std::string name;
    bool stale;              // removed by the next write of "store"
    bool stale_when_locked;  // removed when every writer of "store" is locked out
    bool old = false;        // last written two hours ago
  };
  // Without the lock, the process id and the age decide; with it, temporaries of live processes go
  // as well, since none of them can be writing. "Ab3xYz" and "backup" are both six letters or
  // digits long, so length alone cannot tell a temporary from an ordinary file.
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
  // Each round writes all leftovers again, so files removed in the first round are back for the
  // second.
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
    // The test takes no lock itself; the option alone tells replace_file that no other writer can
    // be active.
    ASSERT_FALSE(replace_file(folder / "store", "whole", {.writers_locked_out = locked}));
    EXPECT_EQ(names_in(folder.path()), expected);
    EXPECT_EQ(testing::read_bytes(folder / "store"), "whole");
  }
}

TEST(LockedTemporary, NamesItsFileAndIsHeldWhileItsDescriptorIsOpen) {
  TempFolder folder;
  std::string name;
  const int fd = create_locked_temporary(folder / "store", kPartInfix, name);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(name.rfind(folder / "store.part-", 0), 0u) << name;
  EXPECT_TRUE(is_temporary_name(std::filesystem::path(name).filename().string(), kPartInfix));
  const int other = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // A flock belongs to the open file description, so a second open conflicts even within one
  // process. LOCK_NB makes the attempt fail at once where it would otherwise wait forever.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a second look finds it held";
  ::close(fd);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "closing the descriptor lets it go";
  ::close(other);

  // Accepted are a non-empty stem, the infix and exactly six letters or digits. Five, seven, a dot
  // among the six, a missing infix and an empty stem are refused.
  const std::pair<const char*, bool> names[] = {
      {"store.part-Ab3dEf", true}, {"store.part-123456", true}, {"store.part-Ab3dE", false},
      {"store.part-Ab3d.f", false}, {"store.part-Ab3dEfg", false}, {"store.Ab3dEf", false},
      {".part-Ab3dEf", false},
  };
  for (const auto& [entry, temporary] : names) EXPECT_EQ(is_temporary_name(entry, kPartInfix), temporary) << entry;
}

TEST(LockedTemporary, SweepsRemoveOnlyTemporariesNobodyHolds) {
  TempFolder folder;
  // Accepts a temporary of any stem, so the sweep covers the whole folder and not just "store".
  const auto is_part = [](std::string_view name) { return is_temporary_name(name, kPartInfix); };
  std::string live;
  const int writer = create_locked_temporary(folder / "store", kPartInfix, live);
  ASSERT_GE(writer, 0);
  const std::string live_name = std::filesystem::path(live).filename().string();
  testing::write_bytes(folder / "store.part-Ab3dEf", "left by a killed writer");
  testing::write_bytes(folder / "other.part-Zz9yY8", "left by a killed writer");
  testing::write_bytes(folder / "store", "the file itself");
  testing::write_bytes(folder / "notes.part-of-it", "not a temporary");
  std::filesystem::create_directory(folder / "folder.part-Qq1wW2");
  std::filesystem::create_symlink(folder / "store", folder / "link.part-Rr5tT6");

  // The two are "store.part-Ab3dEf" and "other.part-Zz9yY8". The folder and the symbolic link also
  // have fitting names but stay, because only regular files are taken; the live one stays because
  // its descriptor is still open.
  EXPECT_EQ(remove_unlocked_temporaries(folder.path(), is_part), 2u);
  EXPECT_EQ(names_in(folder.path()),
            (std::set<std::string>{"store", live_name, "notes.part-of-it", "folder.part-Qq1wW2", "link.part-Rr5tT6"}));
  EXPECT_EQ(testing::read_bytes(folder / "store"), "the file itself");

  // Once its writer is gone, the next sweep takes it.
  ::close(writer);
  EXPECT_EQ(remove_unlocked_temporaries(folder.path(), is_part), 1u);
  EXPECT_FALSE(std::filesystem::exists(live));
  // A folder that does not exist counts as nothing to remove.
  EXPECT_EQ(remove_unlocked_temporaries(folder / "missing", is_part), 0u);
}

}  // namespace
}  // namespace lumivane::platform
