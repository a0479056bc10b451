/*
 * Runs User::create against a real folder on disk and checks what the returned container opens,
 * under which flags, and when creation is refused. The fixture points LUMIVANE_USER_LOCAL at a
 * temporary folder, so the containers work there. Containers created with the same id within one
 * test share a folder, and several checks rely on that.
 */
#include <gtest/gtest.h>

#include "lumivane/profiles/user.hpp"
#include "support/test_support.hpp"

namespace {

using lumivane::platform::User;
using lumivane::platform::UserFlag;

class ProfileUser : public ::testing::Test {
 protected:
  lumivane::test::TempFolder local;
  // Must stay below local: members are built in declaration order and this one needs the folder's
  // path. Destruction runs the other way, so the variable is released before the folder.
  lumivane::test::ScopedEnv env{"LUMIVANE_USER_LOCAL", local.path().c_str()};
};

TEST_F(ProfileUser, WritableContainerOpensItsThreeDatabasesInTheUserFolder) {
  auto user = User::create("com.lumivane.test", 0);
  ASSERT_TRUE(user) << user.error().message();
  const std::string folder = (*user)->get_user_folder();
  EXPECT_EQ(folder, local.path() + "/lumivane/com.lumivane.test");
  for (const char* name : {"camera_profile_1_4.db", "film_profiles_1_4.db", "print_profiles_1_4.db"}) {
    EXPECT_TRUE(lumivane::test::file_exists(folder + "/" + name)) << name;
  }
  EXPECT_EQ((*user)->get_film_storage()->get_database_path(), folder + "/film_profiles_1_4.db");
  EXPECT_EQ((*user)->get_print_storage()->get_database_path(), folder + "/print_profiles_1_4.db");
  EXPECT_FALSE((*user)->get_camera_storage()->is_read_only());
}

TEST_F(ProfileUser, PluginFlagsOpenTheStoragesReadOnly) {
  auto user = User::create("com.lumivane.test", UserFlag::kFilmProfilesReadOnly | UserFlag::kCameraProfilesReadOnly);
  ASSERT_TRUE(user);
  EXPECT_TRUE((*user)->get_film_storage()->is_read_only());
  EXPECT_TRUE((*user)->get_print_storage()->is_read_only());
  EXPECT_TRUE((*user)->get_camera_storage()->is_read_only());
  // Checked before the next create, which opens the film storage writable in this same folder.
  EXPECT_FALSE(lumivane::test::file_exists((*user)->get_user_folder() + "/film_profiles_1_4.db"));

  auto camera_only = User::create("com.lumivane.test", UserFlag::kCameraProfilesReadOnly);
  ASSERT_TRUE(camera_only);
  EXPECT_FALSE((*camera_only)->get_film_storage()->is_read_only());
  EXPECT_TRUE((*camera_only)->get_camera_storage()->is_read_only());
}

TEST_F(ProfileUser, CarriesTheDeviceIdentityAndStaysUsableWhenItIsDamaged) {
  auto first = User::create("com.lumivane.test", 0);
  ASSERT_TRUE(first);
  const auto keys = (*first)->get_identity_keys();
  EXPECT_FALSE(keys.public_key.empty());
  EXPECT_FALSE((*first)->get_identity_error());
  // The same id leads to the same folder, so a second container must return the stored keys, not
  // new ones.
  EXPECT_EQ((*User::create("com.lumivane.test", 12))->get_identity_keys(), keys);

  ASSERT_FALSE((*first)->set_secret({{"__PK__", 1}}, lumivane::platform::kIdentityKey));
  auto damaged = User::create("com.lumivane.test", 12);
  ASSERT_TRUE(damaged);
  // Creation itself succeeds; the damage shows up as 604 from get_identity_error, together with an
  // empty public key.
  EXPECT_EQ((*damaged)->get_identity_error().value(), 604);
  EXPECT_TRUE((*damaged)->get_identity_keys().public_key.empty());
  EXPECT_NE((*damaged)->get_film_storage(), nullptr);  // the profile stores still open
}

TEST_F(ProfileUser, NameLeavingTheLumivaneFolderIsRefused) {
  auto user = User::create("../escape", 0);
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().value(), 605);
}

}  // namespace
