/*
 * Checks the secrets file of a UserHolder on disk: where it lies, who may read it, and when it is
 * written. The fixture redirects LUMIVANE_USER_LOCAL to a temporary folder, and tests compare what
 * the container returns with the raw bytes of the secrets and preferences files. Both files matter
 * because a value found in clear among the preferences is moved to the secrets by reading it.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumivane/platform/user.hpp"
#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr const char* kContainer = "com.lumivane.secrets-test";
constexpr const char* kToken = "__ACCESS_TOKEN__";

class Secrets : public ::testing::Test {
 protected:
  std::shared_ptr<UserHolder> make(int flags = 0) {
    auto user = UserHolder::create(kContainer, flags);
    EXPECT_TRUE(user.has_value());
    return *user;
  }
  std::string user_folder() const { return base_ / ("lumivane/" + std::string(kContainer)); }
  std::string preferences() const { return testing::read_bytes(user_folder() + "/preferences.json"); }
  // Gives an empty string when the file is missing, so its absence has to be tested separately.
  std::string secrets() const { return testing::read_bytes(user_folder() + "/secrets"); }
  static unsigned mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  // Has to come before local_, whose initializer uses its path.
  TempFolder base_;
  ScopedEnv local_{"LUMIVANE_USER_LOCAL", base_.path()};
};

TEST_F(Secrets, KeptApartFromThePreferencesForTheOwnerOnly) {
  // A folder that an older version left open to others is closed when a secret is written.
  std::filesystem::create_directories(user_folder());
  // Opens the folder to others whatever the umask is, so that the 0700 found later must come from
  // the container's own work.
  ASSERT_EQ(::chmod(user_folder().c_str(), 0755), 0);
  auto user = make();
  ASSERT_FALSE(user->set_preference("visible", "setting"));
  ASSERT_FALSE(user->set_secret("token-text-1234", kToken));

  EXPECT_EQ(user->get_secrets_path(), user_folder() + "/secrets");
  EXPECT_EQ(*user->get_secret(kToken), json("token-text-1234"));
  EXPECT_EQ(mode_of(user->get_secrets_path()), 0600u);
  EXPECT_EQ(mode_of(user_folder()), 0700u);
  // Searches the raw bytes, which would show the token under any key.
  EXPECT_EQ(preferences().find("token-text-1234"), std::string::npos);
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
    std::filesystem::remove_all(user_folder());
    auto user = make();
    // Null stands for "not stored" in the table, so such an entry is skipped and not written as a
    // null value.
    if (!c.in_clear.is_null()) ASSERT_FALSE(user->set_preference(c.in_clear, kToken));
    if (!c.already_secret.is_null()) ASSERT_FALSE(user->set_secret(c.already_secret, kToken));

    // With both copies present, "new-token" is returned and "old-token" disappears from the
    // preferences.
    EXPECT_EQ(*user->get_secret(kToken), c.read);
    EXPECT_TRUE(user->get_preference(kToken)->is_null());
    EXPECT_EQ(preferences().find("old-token"), std::string::npos);
    // Read again, from the secrets file alone.
    EXPECT_EQ(*make()->get_secret(kToken), c.read);
  }
}

TEST_F(Secrets, ReadOnlyContainerReadsTheClearValueAndWritesNothing) {
  // A writable container plants the value, since the reader refuses to store anything.
  ASSERT_FALSE(make()->set_preference("old-token", kToken));
  const std::string before = preferences();
  auto reader = make(UserFlag::kPreferencesReadOnly);
  EXPECT_EQ(*reader->get_secret(kToken), json("old-token"));
  EXPECT_EQ(reader->set_secret("x", kToken).value(), 604);
  EXPECT_EQ(preferences(), before);
  EXPECT_FALSE(std::filesystem::exists(user_folder() + "/secrets"));
}

TEST_F(Secrets, DamagedSecretsFileFailsAndIsLeftUnchanged) {
  auto user = make();
  // C1 is a byte that MessagePack never uses, so decoding fails at the start.
  testing::write_bytes(user_folder() + "/secrets", "\xc1 not MessagePack");
  EXPECT_EQ(user->get_secret(kToken).error().value(), 604);
  EXPECT_EQ(user->set_secret("x", kToken).value(), 604);
  EXPECT_EQ(secrets(), "\xc1 not MessagePack");
}

TEST_F(Secrets, UpdateWritesOnlyWhatTheChangeAsksFor) {
  auto user = make();
  ASSERT_FALSE(user->set_secret(1, "a"));
  const std::string before = secrets();
  EXPECT_FALSE(user->update_secrets([](json& document) {
    document["a"] = 2;
    return false;  // no write
  }));
  EXPECT_EQ(secrets(), before);
  // The exception thrown by at() becomes error 604; the edit made before it is discarded with the
  // document.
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
