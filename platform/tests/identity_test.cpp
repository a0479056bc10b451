#include "lumivane/platform/identity.hpp"

#include <gtest/gtest.h>

#include "lumivane/platform/ed25519.hpp"
#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using testing::read_bytes;
using testing::write_bytes;

/// Points the local data folder at a fresh temporary folder for the test's lifetime.
class ScopedUserLocal {
 public:
  ScopedUserLocal() : env_("LUMIVANE_USER_LOCAL", folder_.path()) {}

 private:
  testing::TempFolder folder_;
  testing::ScopedEnv env_;
};

std::shared_ptr<UserHolder> make_user(int flags = 0) {
  auto user = UserHolder::create("identity-test", flags);
  EXPECT_TRUE(user.has_value());
  return *user;
}

IdentityKeys keys_of_phrase(const std::string& phrase) {
  auto pair = ed25519::keys::Pair::from_secret_phrase(phrase);
  return {pair->public_key().encode(), pair->private_key().encode()};
}

TEST(Identity, NewFolderCreatesAndKeepsTheRecord) {
  ScopedUserLocal local;
  auto user = make_user();
  const Identity first(*user);
  const IdentityKeys derived = Identity::derive_identity_keys(*user);
  EXPECT_EQ(first.get_identity_keys(), derived);
  EXPECT_EQ(first.get_previous_identity_keys(), IdentityKeys{});
  EXPECT_EQ(*user->get_preference(kIdentityKey),
            (nlohmann::json{{"__PK__", derived.public_key},
                            {"__PVK__", derived.private_key},
                            {"__PREVIOUS__PK__", ""},
                            {"__PREVIOUS__PVK__", ""}}));
  EXPECT_EQ(*user->get_preference(kContainerVersionKey), 2);

  // The derivation is deterministic, so a second container finds its own pair and writes nothing new.
  const std::string before = read_bytes(user->get_preferences_path());
  const Identity second(*user);
  EXPECT_EQ(second.get_identity_keys(), derived);
  EXPECT_EQ(read_bytes(user->get_preferences_path()), before);
}

TEST(Identity, EmptyObjectCountsAsMissing) {
  ScopedUserLocal local;
  auto user = make_user();
  ASSERT_FALSE(user->set_preference(nlohmann::json::object(), kIdentityKey));
  const Identity identity(*user);
  EXPECT_EQ(identity.get_identity_keys(), Identity::derive_identity_keys(*user));
  EXPECT_EQ(*user->get_preference(kContainerVersionKey), 2);
}

TEST(Identity, ChangedPairRotatesOneGeneration) {
  ScopedUserLocal local;
  auto user = make_user();
  const IdentityKeys older = keys_of_phrase("old-machine:identity-test:1");
  const IdentityKeys oldest = keys_of_phrase("oldest-machine:identity-test:1");
  ASSERT_FALSE(user->set_preference({{"__PK__", older.public_key},
                                     {"__PVK__", older.private_key},
                                     {"__PREVIOUS__PK__", oldest.public_key},
                                     {"__PREVIOUS__PVK__", oldest.private_key},
                                     {"other", 5}},
                                    kIdentityKey));
  const Identity identity(*user);
  const IdentityKeys derived = Identity::derive_identity_keys(*user);
  EXPECT_EQ(identity.get_identity_keys(), derived);
  EXPECT_EQ(identity.get_previous_identity_keys(), older);
  EXPECT_EQ(*user->get_preference(kIdentityKey), (nlohmann::json{{"__PK__", derived.public_key},
                                                                 {"__PVK__", derived.private_key},
                                                                 {"__PREVIOUS__PK__", older.public_key},
                                                                 {"__PREVIOUS__PVK__", older.private_key},
                                                                 {"other", 5}}));
  // Damaged texts are only compared, never parsed: they rotate like any other pair.
  ASSERT_FALSE(user->set_preference({{"__PK__", "not base58 !"}, {"__PVK__", derived.private_key}}, kIdentityKey));
  EXPECT_EQ(Identity(*user).get_previous_identity_keys(), (IdentityKeys{"not base58 !", derived.private_key}));
}

TEST(Identity, UnchangedPairWithoutPreviousMembersStaysAsItIs) {
  ScopedUserLocal local;
  auto user = make_user();
  const IdentityKeys derived = Identity::derive_identity_keys(*user);
  const nlohmann::json record = {{"__PK__", derived.public_key}, {"__PVK__", derived.private_key}};
  ASSERT_FALSE(user->set_preference(record, kIdentityKey));
  const Identity identity(*user);
  EXPECT_EQ(identity.get_previous_identity_keys(), IdentityKeys{});
  EXPECT_EQ(*user->get_preference(kIdentityKey), record);
}

TEST(Identity, DamagedRecordsThrowAndChangeNothing) {
  const nlohmann::json damaged[] = {
      {{"__PK__", 12}, {"__PVK__", "x"}},
      {{"__PVK__", "x"}},
      nlohmann::json::array({1, 2}),
      "text",
  };
  for (const auto& record : damaged) {
    SCOPED_TRACE(record.dump());
    ScopedUserLocal local;
    auto user = make_user();
    ASSERT_FALSE(user->set_preference(record, kIdentityKey));
    const std::string before = read_bytes(user->get_preferences_path());
    EXPECT_THROW(Identity{*user}, nlohmann::json::exception);
    EXPECT_EQ(read_bytes(user->get_preferences_path()), before);
  }
}

TEST(Identity, UnreadablePreferencesGiveAnEmptyIdentity) {
  ScopedUserLocal local;
  auto user = make_user();
  write_bytes(user->get_preferences_path(), "\xc1 not MessagePack");
  const std::string before = read_bytes(user->get_preferences_path());
  const Identity identity(*user);
  EXPECT_EQ(identity.get_identity_keys(), IdentityKeys{});
  EXPECT_EQ(read_bytes(user->get_preferences_path()), before);
}

TEST(Identity, ReadOnlyPreferencesStillDeriveTheSamePair) {
  ScopedUserLocal local;
  auto user = make_user(UserFlag::kPreferencesReadOnly);
  const Identity identity(*user);
  EXPECT_EQ(identity.get_identity_keys(), Identity::derive_identity_keys(*user));
  EXPECT_TRUE(user->get_preference(kIdentityKey)->is_null());
}

TEST(ProfilePaths, HashedNamesInTheCategoryFolders) {
  ScopedUserLocal local;
  auto user = make_user();
  EXPECT_EQ(get_camera_profile_path(*user, "abc", true), "/LUTs/camera/16654208175385433931.clut");
  EXPECT_EQ(get_film_profile_path(*user, "abc", false), user->get_user_folder() + "/LUTs/film/16654208175385433931.mlut");
  EXPECT_EQ(get_print_profile_path(*user, "abc", true), "/LUTs/print/16654208175385433931.mlut");
  EXPECT_EQ(get_film_profile_path(*user, "", true), "/LUTs/film/14695981039346656037.mlut");
}

}  // namespace
}  // namespace lumivane::platform
