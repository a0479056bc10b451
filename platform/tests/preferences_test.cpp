/*
 * Exercises the preferences and secrets documents of a UserHolder against real files in a
 * temporary folder. The fixture points LUMIVANE_USER_LOCAL at that folder before a container is
 * made, so a test can act through the container and then inspect or replace the bytes on disk.
 * Files planted by hand go through posix::to_stored_bytes where they hold MessagePack, the form
 * that the container's own writes take. Tests of refusals look both at the error value and at the
 * file, which has to stay as it was. A second fixture, derived from the first, covers the secrets
 * file that lies beside the preferences.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/platform/user.hpp"
#include "nesting_cases.hpp"
#include "posix/preferences.hpp"
#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr const char* kContainer = "com.lumivane.film_pro.v7";

class Preferences : public ::testing::Test {
 protected:
  // The environment at the moment of the call decides the folder, so a test that wants another
  // base has to change LUMIVANE_USER_LOCAL first.
  std::shared_ptr<UserHolder> make(int flags = 0) {
    auto user = UserHolder::create(kContainer, flags);
    EXPECT_TRUE(user.has_value());
    return *user;
  }
  std::string user_folder() const { return base_ / ("lumivane/" + std::string(kContainer)); }
  std::string preferences_path() const { return user_folder() + "/preferences.json"; }
  // A missing file reads as an empty string, just like an empty one; tests that care about the
  // difference ask the file system.
  std::string stored() const { return testing::read_bytes(preferences_path()); }

  // Declared before local_, which takes its path. Destruction runs the other way round: the
  // variable is restored first, then the folder is removed.
  TempFolder base_;
  ScopedEnv local_{"LUMIVANE_USER_LOCAL", base_.path()};
};

TEST_F(Preferences, SmallDocumentHasTheExactStoredBytes) {
  auto user = make();
  // An Error converts to true when it holds a failure, so ASSERT_FALSE asks for success. Ten is
  // used because MessagePack encodes it as the single byte 0A, the one that storing expands.
  ASSERT_FALSE(user->set_preference(10, "a"));
  // MessagePack 81 A1 61 0A, with its 0A stored as 0D 0A.
  EXPECT_EQ(stored(), std::string("\x81\xA1\x61\x0D\x0A", 5));
  auto value = user->get_preference("a");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, json(10));
}

TEST_F(Preferences, ValuesWithLineEndBytesRoundTrip) {
  // The line-end bytes come from different encodings: inside strings and binary data, as the whole
  // encoding of the small integers 10 and 13, and as the two payload bytes of 0x0D0A, which is CD
  // 0D 0A. A conversion that looked at text alone would corrupt the numbers.
  const std::vector<std::pair<std::string, json>> values = {
      {"lf", "\n"},           {"crlf", "\r\n"},         {"cr", "\r"},
      {"cr at end", "x\r"},   {"mixed", "\r\r\n\n\r"},  {"ten", 10},
      {"thirteen", 13},       {"0x0D0A", 0x0D0A},       {"binary", json::binary({0x0D, 0x0A, 0x0D})},
      {"nested", {{"\n", {13, 10, "\r\n"}}}},
  };
  {
    // This holder is gone at the end of the block, so the one made further down has to get the
    // values from the file.
    auto user = make();
    for (const auto& [key, value] : values) ASSERT_FALSE(user->set_preference(value, key)) << key;
  }
  const std::string bytes = stored();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each 0A in the file needs a 0D before it; the test on i keeps the look-back inside the
    // string.
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare 0A at " << i;
    }
  }
  auto user = make();
  for (const auto& [key, value] : values) {
    auto read = user->get_preference(key);
    ASSERT_TRUE(read.has_value()) << key << ": " << read.error().message();
    EXPECT_EQ(*read, value) << key;
  }
}

TEST(PreferencesLineEnds, StoredFormIsReversible) {
  const std::vector<std::vector<std::uint8_t>> encodings = {
      {},
      {0x0A},
      {0x0D},
      {0x0D, 0x0A},
      {0x0D, 0x0D, 0x0A, 0x0A},
      {0x0A, 0x0D},
      {0x41, 0x0D, 0x42},
  };
  // For example 0D 0D 0A 0A is stored as 0D 0D 0D 0A 0D 0A; dropping the one 0D in front of each
  // 0A gives the input back.
  for (const auto& encoding : encodings) {
    EXPECT_EQ(posix::from_stored_bytes(posix::to_stored_bytes(encoding)), encoding);
  }
  // A 0A that already follows a 0D still gets its own. Without that, reading would drop the
  // original 0D and the pair would come back as 0A alone.
  EXPECT_EQ(posix::to_stored_bytes({0x0D, 0x0A}), std::string("\x0D\x0D\x0A", 3));
  // Reading drops a 0D only directly before a 0A, so one before another byte or at the very end is
  // kept.
  EXPECT_EQ(posix::from_stored_bytes(std::string("\x0D\x41\x0D", 3)), (std::vector<std::uint8_t>{0x0D, 0x41, 0x0D}));
}

TEST_F(Preferences, SettingAKeyAgainReplacesOnlyThatKey) {
  auto user = make();
  ASSERT_FALSE(user->set_preference("first", "token"));
  ASSERT_FALSE(user->set_preference({{"x", 1}}, "other"));
  ASSERT_FALSE(user->set_preference("second", "token"));
  EXPECT_EQ(*user->get_preference("token"), json("second"));
  EXPECT_EQ(*user->get_preference("other"), json({{"x", 1}}));
  // Decodes the file itself: the top level holds just "token" and "other".
  EXPECT_EQ(json::from_msgpack(posix::from_stored_bytes(stored())).size(), 2u);
}

TEST_F(Preferences, MissingOrEmptyFileReadsAsNull) {
  auto user = make();
  // Creating the container made the folder; it is removed so that the read meets neither folder
  // nor file.
  std::filesystem::remove_all(user_folder());
  auto before = user->get_preference("a");
  ASSERT_TRUE(before.has_value()) << before.error().message();
  EXPECT_TRUE(before->is_null());
  EXPECT_TRUE(std::filesystem::is_directory(user_folder()));  // made again by the read
  EXPECT_FALSE(std::filesystem::exists(preferences_path()));

  // Zero bytes are not a MessagePack document, yet they count as no preferences, not as damage,
  // and a later write succeeds.
  testing::write_bytes(preferences_path(), "");
  EXPECT_TRUE(user->get_preference("a")->is_null());
  EXPECT_FALSE(user->check_preferences());
  ASSERT_FALSE(user->set_preference(true, "a"));
  EXPECT_EQ(*user->get_preference("a"), json(true));
}

TEST_F(Preferences, DamagedFileFailsEveryOperationAndIsLeftUnchanged) {
  auto user = make();
  // The value has 19 characters and ends the 25-byte file, so cutting off three bytes leaves a
  // string that announces 19 characters and holds 16.
  ASSERT_FALSE(user->set_preference("a long enough value", "key"));
  const std::string whole = stored();
  const std::vector<std::string> damaged = {
      whole.substr(0, whole.size() - 3),  // truncated inside the value
      whole + "\x01",                     // trailing byte after the document
      std::string("\xC1", 1),             // a byte MessagePack never uses
  };
  for (const std::string& content : damaged) {
    testing::write_bytes(preferences_path(), content);
    EXPECT_EQ(user->get_preference("key").error().value(), 604);
    EXPECT_EQ(user->check_preferences().value(), 604);
    // A write merges its key into the document already stored, so it has to decode that first.
    // Starting afresh instead would lose whatever could still be recovered from the file.
    const Error set = user->set_preference(1, "new");
    EXPECT_EQ(set.value(), 604);
    EXPECT_FALSE(set.text().empty());
    EXPECT_EQ(stored(), content);
  }
  // No temporary file is left behind by the refused writes.
  for (const auto& entry : std::filesystem::directory_iterator(user_folder())) {
    // The lock file is allowed to stay; a name beyond these two would be a leftover of a refused
    // write.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "preferences.json" || name == "preferences.json.lock") << name;
  }
}

TEST_F(Preferences, DeeplyNestedFileIsRefusedLikeAnyDamagedOne) {
  auto user = make();
  for (const auto& c : nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    // The map {"k": arrays} nests one level more than its value.
    std::vector<std::uint8_t> encoding = {0x81, 0xA1, 'k'};
    // The map takes one level itself: depth 64 is the map around 63 arrays and is accepted, depth
    // 65 has 64 arrays and is refused.
    const auto value = nesting_test::msgpack_arrays(c.depth - 1);
    encoding.insert(encoding.end(), value.begin(), value.end());
    // For depth 1 the builder returns no bytes, and a map key without a value would be a truncated
    // document, so nil is added.
    if (c.depth == 1) encoding.push_back(0xC0);  // {"k": null}
    const std::string content = posix::to_stored_bytes(encoding);
    testing::write_bytes(preferences_path(), content);
    if (c.accepted) {
      ASSERT_TRUE(user->get_preference("k").has_value());
      EXPECT_FALSE(user->check_preferences());
    } else {
      const auto refused = user->get_preference("k");
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().value(), 604);
      EXPECT_EQ(user->check_preferences().value(), 604);
      EXPECT_EQ(user->set_preference(1, "new").value(), 604);
      EXPECT_EQ(stored(), content);
    }
  }
}

TEST_F(Preferences, CopiesLeftByKilledWritersAreRemovedByTheNextWrite) {
  auto user = make();
  ASSERT_FALSE(user->set_preference("secret", "__ACCESS_TOKEN__"));
  // Full copies of the file, secrets included: one made by mkstemp in earlier versions, one of a
  // writer whose process id is in use again. Every writer holds the lock file, so neither is live.
  const std::string legacy = preferences_path() + ".q7Xk2P";
  // The parent process is running, so a cleanup that kept the copies of live process ids would
  // wrongly spare this one.
  const std::string reused = preferences_path() + ".tmp" + std::to_string(::getppid()) + "_0";
  testing::write_bytes(legacy, stored());
  testing::write_bytes(reused, stored());
  ASSERT_FALSE(user->set_preference(1, "next"));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(user_folder())) names.insert(entry.path().filename().string());
  // Compares the whole listing, so both copies have to be gone while the preferences and the lock
  // file remain.
  EXPECT_EQ(names, (std::set<std::string>{"preferences.json", "preferences.json.lock"}));
}

TEST_F(Preferences, DocumentThatIsNotAMapRefusesWrites) {
  auto user = make();
  // The braces make a JSON array. It is valid MessagePack, so this case gets past decoding, unlike
  // the damaged files.
  const auto list = json::to_msgpack(json{1, 2, 3});
  const std::string content = posix::to_stored_bytes(list);
  testing::write_bytes(preferences_path(), content);
  // Looking up a key in a list finds nothing and gives null; only the write, which has to add a
  // key, fails.
  EXPECT_TRUE(user->get_preference("a")->is_null());
  const Error set = user->set_preference(1, "a");
  EXPECT_EQ(set.value(), 604);
  // The text of the JSON library's exception is carried into the error message.
  EXPECT_NE(set.message().find("type_error"), std::string::npos) << set.message();
  EXPECT_EQ(stored(), content);
}

TEST_F(Preferences, FileThatCannotBeReadIsNotReplaced) {
  auto user = make();
  // A file that exists but cannot be read must not count as "no preferences yet": a write
  // would replace everything in it.
  std::filesystem::create_directories(preferences_path());
  // A folder in the file's place makes reading fail even for root, whom permission bits would not
  // stop.
  EXPECT_EQ(user->get_preference("a").error().value(), 605);
  EXPECT_EQ(user->check_preferences().value(), 605);
  EXPECT_TRUE(user->set_preference(1, "a"));
  EXPECT_TRUE(std::filesystem::is_directory(preferences_path()));
}

TEST_F(Preferences, ReadOnlyContainer) {
  auto writer = make();
  ASSERT_FALSE(writer->set_preference(1, "kept"));
  // Made after the writer has stored a value, because this container cannot store one itself.
  auto reader = make(UserFlag::kPreferencesReadOnly);
  const Error refused = reader->set_preference(2, "kept");
  EXPECT_EQ(refused.value(), 604);
  EXPECT_EQ(refused.message(), "Preference db is read only");
  EXPECT_EQ(*reader->get_preference("kept"), json(1));

  // With its folder missing a read-only container reports it and creates nothing.
  std::filesystem::remove_all(user_folder());
  // The expected message ends without a system reason, since creation is not attempted; the
  // blocked folder in the next test adds one.
  const auto missing = reader->get_preference("kept");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().value(), 605);
  EXPECT_EQ(missing.error().message(), "Lumivane error: dir " + user_folder() + " could not be created");
  EXPECT_EQ(reader->check_preferences().value(), 605);
  EXPECT_FALSE(std::filesystem::exists(user_folder()));
}

TEST_F(Preferences, FolderThatCannotBeCreated) {
  const std::string blocker = base_ / "plain-file";
  testing::write_bytes(blocker, "x");
  // Overrides the fixture's setting for this test and puts it back on leaving, before local_
  // restores the state from before the test.
  const ScopedEnv local("LUMIVANE_USER_LOCAL", blocker);
  // Creation succeeds although the folder cannot be made; the failure shows up at each read or
  // write. The path runs through a plain file, hence the reason "Not a directory".
  auto user = make();  // built all the same
  const std::string folder = blocker + "/lumivane/" + kContainer;
  const auto read = user->get_preference("a");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().value(), 605);
  EXPECT_EQ(read.error().message(), "Lumivane error: dir " + folder + " could not be created: Not a directory");
  EXPECT_EQ(user->set_preference(1, "a").value(), 605);
}

TEST_F(Preferences, FileAndFolderArePrivate) {
  std::filesystem::remove_all(base_ / "lumivane");
  auto user = make();
  ASSERT_FALSE(user->set_preference("secret", "__ACCESS_TOKEN__"));
  struct stat info {};
  ASSERT_EQ(::stat(preferences_path().c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(user_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Preferences, ConcurrentWritersKeepEveryUpdate) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 25;
  // Each writer opens its own container and uses its own key prefix, such as "3/17", so no writer
  // overwrites another's key and a lost update shows up as a missing value.
  const auto write_keys = [this](int writer) {
    auto user = make();
    for (int k = 0; k < kKeysEach; ++k) {
      if (user->set_preference(k, std::to_string(writer) + "/" + std::to_string(k))) return false;
    }
    return true;
  };

  // Other processes: the file lock orders their read-modify-write cycles.
  std::vector<pid_t> children;
  // The children are forked before the threads start. A fork copies only the calling thread, so a
  // lock held by another thread at that moment would stay locked in the child for good.
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit keeps the child from returning into the test, where it would start threads and remove
    // the shared folder, and from flushing output buffers copied from the parent. The exit status
    // carries the result back.
    if (pid == 0) ::_exit(write_keys(writer) ? 0 : 1);
    children.push_back(pid);
  }
  // Threads of this process at the same time: the process-wide lock orders them.
  std::vector<std::thread> threads;
  for (int writer = kWriters; writer < 2 * kWriters; ++writer) {
    // The number is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, writer] { EXPECT_TRUE(write_keys(writer)); });
  }
  // Joined before the ASSERT below, which may return early: destroying a thread that is still
  // joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only for a child that ended normally, so that is checked
    // first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto user = make();
  // Eight writers with 25 keys each: all 200 values have to be there.
  for (int writer = 0; writer < 2 * kWriters; ++writer) {
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string key = std::to_string(writer) + "/" + std::to_string(k);
      EXPECT_EQ(*user->get_preference(key), json(k)) << key;
    }
  }
}

/// The secrets file: kept apart from the preferences, in the same format, written the same way.
class Secrets : public Preferences {
 protected:
  std::string secrets() const { return testing::read_bytes(user_folder() + "/secrets"); }
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failed stat
  // the zeroed struct gives mode 0, which no test here expects.
  static unsigned mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }
};

constexpr const char* kToken = "__ACCESS_TOKEN__";

TEST_F(Secrets, KeptApartFromThePreferencesForTheOwnerOnly) {
  // A folder that an older version left open to others is closed when a secret is written.
  std::filesystem::create_directories(user_folder());
  // Set explicitly because the mode that create_directories gives depends on the umask.
  ASSERT_EQ(::chmod(user_folder().c_str(), 0755), 0);
  auto user = make();
  ASSERT_FALSE(user->set_preference("visible", "setting"));
  ASSERT_FALSE(user->set_secret("token-text-1234", kToken));

  EXPECT_EQ(user->get_secrets_path(), user_folder() + "/secrets");
  EXPECT_EQ(*user->get_secret(kToken), json("token-text-1234"));
  EXPECT_EQ(mode_of(user->get_secrets_path()), 0600u);
  EXPECT_EQ(mode_of(user_folder()), 0700u);
  EXPECT_EQ(stored().find("token-text-1234"), std::string::npos);
  EXPECT_TRUE(user->get_preference(kToken)->is_null());
  EXPECT_NE(secrets().find("token-text-1234"), std::string::npos);
}

TEST_F(Secrets, AValueLeftInClearIsMovedOnce) {
  struct Case {
    const char* label;
    json in_clear;
    json already_secret;  ///< null: nothing stored in the secrets file yet
    json read;
  };
  const Case cases[] = {
      {"moved", "old-token", nullptr, "old-token"},
      {"the secrets file's copy wins, the clear one is dropped", "old-token", "new-token", "new-token"},
      {"nothing anywhere", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts without files, so nothing moved by the case before can answer for it.
    std::filesystem::remove_all(user_folder());
    auto user = make();
    if (!c.in_clear.is_null()) ASSERT_FALSE(user->set_preference(c.in_clear, kToken));
    if (!c.already_secret.is_null()) ASSERT_FALSE(user->set_secret(c.already_secret, kToken));

    // The read itself does the move: in the first case it returns "old-token", stores it in the
    // secrets file and takes it out of the preferences.
    EXPECT_EQ(*user->get_secret(kToken), c.read);
    EXPECT_TRUE(user->get_preference(kToken)->is_null());
    EXPECT_EQ(stored().find("old-token"), std::string::npos);
    // Read again, from the secrets file alone.
    EXPECT_EQ(*make()->get_secret(kToken), c.read);
  }
}

TEST_F(Secrets, ReadOnlyContainerReadsTheClearValueAndWritesNothing) {
  ASSERT_FALSE(make()->set_preference("old-token", kToken));
  const std::string before = stored();
  auto reader = make(UserFlag::kPreferencesReadOnly);
  // The clear value is still found, but moving it would be a write, so both files are left as they
  // are.
  EXPECT_EQ(*reader->get_secret(kToken), json("old-token"));
  EXPECT_EQ(reader->set_secret("x", kToken).value(), 604);
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(std::filesystem::exists(user_folder() + "/secrets"));
}

TEST_F(Secrets, DamagedSecretsFileFailsAndIsLeftUnchanged) {
  auto user = make();
  testing::write_bytes(user_folder() + "/secrets", "\xc1 not MessagePack");
  EXPECT_EQ(user->get_secret(kToken).error().value(), 604);
  EXPECT_EQ(user->set_secret("x", kToken).value(), 604);
  EXPECT_EQ(secrets(), "\xc1 not MessagePack");
}

TEST_F(Secrets, UpdateWritesOnlyWhatTheChangeAsksFor) {
  auto user = make();
  ASSERT_FALSE(user->set_secret(1, "a"));
  const std::string before = secrets();
  // The function edits a decoded copy, and its result decides whether that copy is stored.
  // Returning false is no error; the edit is simply dropped.
  EXPECT_FALSE(user->update_secrets([](json& document) {
    document["a"] = 2;
    return false;  // no write
  }));
  EXPECT_EQ(secrets(), before);
  // The missing key makes at() throw after the edit. The exception comes back as an error, and the
  // 3 never reaches the file.
  const Error thrown = user->update_secrets([](json& document) -> bool {
    document["a"] = 3;
    return document.at("missing").get<bool>();
  });
  EXPECT_EQ(thrown.value(), 604);
  EXPECT_EQ(secrets(), before);
  EXPECT_EQ(*user->get_secret("a"), json(1));
}

}  // namespace
}  // namespace lumivane::platform
