/*
 * Checks how a UserHolder picks its folders, which container names it refuses, what it reports
 * about the user and the machine, and how it can be extended and called. Path tests build the
 * expected path from a temporary root that ScopedEnv has put into the environment, which must
 * happen before the holder is made. Identity is compared with what the system calls return on the
 * machine running the test. The order of the arguments of set_preference is checked at compile
 * time by a pair of concepts.
 */
#include "lumivane/platform/user.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "lumivane/platform/fnv1a.hpp"
#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

constexpr const char* kContainer = "com.lumivane.film_pro.v7";

std::shared_ptr<UserHolder> make(const std::string& name = kContainer, int flags = 0) {
  auto user = UserHolder::create(name, flags);
  // The streamed message is evaluated only when the expectation fails, so error() is not asked of
  // a successful result.
  EXPECT_TRUE(user.has_value()) << user.error().message();
  // A failed creation gives a null pointer.
  return user.value_or(nullptr);
}

TEST(UserHolder, BaseFolderFollowsTheEnvironment) {
  const TempFolder root;
  // No value means the variable is unset. An empty local is set as it stands, while an empty xdg
  // selects a relative path further down.
  struct Case {
    const char* label;
    std::optional<std::string> local;
    std::optional<std::string> xdg;
    std::string base;  // relative to root
  };
  const Case cases[] = {
      {"override wins", "local", "xdg", "local"},
      {"override with trailing slash", "local/", "xdg", "local"},
      {"empty override is ignored", "", "xdg", "xdg"},
      {"xdg data home", std::nullopt, "xdg", "xdg"},
      {"relative xdg is ignored", std::nullopt, "", "home/.local/share"},
      {"home", std::nullopt, std::nullopt, "home/.local/share"},
  };
  const ScopedEnv home("HOME", root / "home");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the root in front of a real path and passes unset and empty values through, which would
    // otherwise turn into the root itself.
    const auto absolute = [&](const std::optional<std::string>& value) -> std::optional<std::string> {
      if (!value || value->empty()) return value;
      return root / *value;
    };
    // Both guards live for one round, so no case sees the variables of the one before.
    const ScopedEnv local("LUMIVANE_USER_LOCAL", absolute(c.local));
    const ScopedEnv xdg("XDG_DATA_HOME", c.xdg && c.xdg->empty() ? std::optional<std::string>("relative/xdg")
                                                                   : absolute(c.xdg));
    auto user = make();
    // For "local/" the expected path has a single slash, so the trailing one has to be dropped.
    const std::string folder = root / (c.base + "/lumivane/" + kContainer);
    EXPECT_EQ(user->get_user_folder(), folder);
    EXPECT_EQ(user->get_preferences_path(), folder + "/preferences.json");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
}

TEST(UserHolder, SameNameMeansSameFolder) {
  const TempFolder root;
  const ScopedEnv local("LUMIVANE_USER_LOCAL", root.path());
  auto first = make();
  // The two flags combine to 6, and they do not affect the paths.
  auto second = make(kContainer, UserFlag::kPreferencesReadOnly | UserFlag::kFilmProfilesReadOnly);
  EXPECT_EQ(first->get_user_folder(), second->get_user_folder());
  EXPECT_EQ(first->get_preferences_path(), second->get_preferences_path());
  EXPECT_EQ(second->get_container_name(), kContainer);
  EXPECT_EQ(second->get_flags(), 6);

  struct stat info {};
  ASSERT_EQ(::stat(first->get_user_folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserHolder, LutFoldersAreComputedNotCreated) {
  const TempFolder root;
  const ScopedEnv local("LUMIVANE_USER_LOCAL", root.path());
  auto user = make();
  const std::string folder = user->get_user_folder();
  struct Case {
    std::string relative, absolute, cache;
  };
  const Case cases[] = {
      {user->get_camera_profiles_folder(true), user->get_camera_profiles_folder(), user->get_camera_cache_folder()},
      {user->get_film_profiles_folder(true), user->get_film_profiles_folder(), user->get_film_cache_folder()},
      {user->get_print_profiles_folder(true), user->get_print_profiles_folder(), user->get_print_cache_folder()},
  };
  const char* kinds[] = {"camera", "film", "print"};
  for (int i = 0; i < 3; ++i) {
    // The relative form starts with a slash, so the absolute one is the user folder with it
    // appended directly.
    const std::string lut = std::string("/LUTs/") + kinds[i];
    EXPECT_EQ(cases[i].relative, lut);
    EXPECT_EQ(cases[i].absolute, folder + lut);
    EXPECT_EQ(cases[i].cache, folder + lut + "/cache");
  }
  // Comes after all the getters have run, to show that asking for a path creates nothing.
  EXPECT_FALSE(std::filesystem::exists(folder + "/LUTs"));
}

TEST(UserHolder, ProfileFilesHaveHashedNamesInTheirCategoryFolders) {
  const TempFolder root;
  const ScopedEnv local("LUMIVANE_USER_LOCAL", root.path());
  auto user = make();
  // The file name is the 64-bit FNV-1a hash of the key as an unsigned decimal. The folder and the
  // extension depend on the category.
  EXPECT_EQ(get_camera_profile_path(*user, "abc", true), "/LUTs/camera/16654208175385433931.clut");
  EXPECT_EQ(get_film_profile_path(*user, "abc", false), user->get_user_folder() + "/LUTs/film/16654208175385433931.mlut");
  EXPECT_EQ(get_print_profile_path(*user, "abc", true), "/LUTs/print/16654208175385433931.mlut");
  // An empty key is accepted: with no bytes to mix in, the hash is the FNV offset basis.
  EXPECT_EQ(get_film_profile_path(*user, "", true), "/LUTs/film/14695981039346656037.mlut");
}

TEST(UserHolder, NamesThatLeaveTheProductFolderAreRefused) {
  const TempFolder root;
  const ScopedEnv local("LUMIVANE_USER_LOCAL", root.path());
  // The last name needs its explicit length, or it would end at the zero byte and be the valid
  // name "a". Backslashes are refused although Linux allows them in file names.
  const std::string refused[] = {"", ".", "..", "a/b", "../x", "/abs", "a\\b", "..\\x", std::string("a\0b", 3)};
  for (const std::string& name : refused) {
    const auto user = UserHolder::create(name, 0);
    ASSERT_FALSE(user.has_value()) << name;
    EXPECT_EQ(user.error().value(), 605) << name;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(user.error().message().rfind("Lumivane error: ", 0), 0u);
  }
  // From the lumivane folder, "../x" would have led here; a refusal must not create anything on
  // the way.
  EXPECT_FALSE(std::filesystem::exists(root / "x"));
  EXPECT_FALSE(std::filesystem::exists(root / "abs"));
  EXPECT_FALSE(std::filesystem::exists(root / "a"));

  // Dots are refused only when they are the whole name, "." or "..", so "..a" and "a..b" are
  // ordinary folder names.
  for (const std::string name : {"com.lumivane.film_pro.v7", "..a", "a..b", "a b", "é"}) {
    const auto user = UserHolder::create(name, 0);
    ASSERT_TRUE(user.has_value()) << name;
    EXPECT_EQ((*user)->get_user_folder(), root / ("lumivane/" + name));
  }
}

TEST(UserHolder, IdentityComesFromTheSystem) {
  auto user = make();
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(user->get_user_id(), std::to_string(fnv1a_64(entry->pw_name)));
  const std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
  // The full name ends at the first comma: "Film Lab,Room 4" gives "Film Lab". Without a comma the
  // whole field is taken, and an empty result falls back to the login name.
  const std::string full_name = gecos.substr(0, gecos.find(','));
  EXPECT_EQ(user->get_user_name(), full_name.empty() ? std::string(entry->pw_name) : full_name);

  // The zeroed buffer and the size reduced by one keep a terminator even if the host name is cut
  // off.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(user->get_computer_name(), host);
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  EXPECT_EQ(user->get_os_version(), std::string(system.sysname) + " " + system.release);
}

// The profile library extends the container; this stands in for it.
class ExtendedUser : public UserHolder {
 public:
  // Calls the base constructor directly instead of create, so a bad name can only be reported by
  // an exception.
  ExtendedUser(const std::string& name, int flags) : UserHolder(name, flags) {}
  std::string get_user_name() const override { return "extended " + UserHolder::get_user_name(); }
};

TEST(UserHolder, CanBeExtended) {
  const TempFolder root;
  const ScopedEnv local("LUMIVANE_USER_LOCAL", root.path());
  auto user = std::make_shared<ExtendedUser>(kContainer, 12);
  // shared_from_this needs an object already owned by a shared_ptr, hence make_shared above. The
  // call through the base pointer then has to reach the override.
  std::shared_ptr<UserHolder> base = user->shared_from_this();
  EXPECT_EQ(base->get_user_name().rfind("extended ", 0), 0u);
  EXPECT_EQ(base->get_user_folder(), root / ("lumivane/" + std::string(kContainer)));
  EXPECT_THROW(ExtendedUser("..", 0), std::invalid_argument);
}

// A key given where the value belongs would convert silently; that order must not compile.
template <typename Holder>
concept KeyFirstCompiles = requires(Holder& user, std::string key, nlohmann::json value) {
  // Both arguments could convert, the string to a JSON value and the JSON value to a string, so
  // the overloads have to rule this order out.
  user.set_preference(key, value);
};
// Guards the check above: if set_preference could not be called at all, the first concept would be
// false for the wrong reason.
template <typename Holder>
concept ValueFirstCompiles = requires(Holder& user, std::string key, nlohmann::json value) {
  user.set_preference(value, key);
  // Two literals fit either order by type, and this call still has to compile.
  user.set_preference("text value", "key");
};
// The concepts take the holder as a template parameter because an invalid call then gives false;
// with a fixed type it would be a compile error.
static_assert(!KeyFirstCompiles<UserHolder>);
static_assert(ValueFirstCompiles<UserHolder>);

}  // namespace
}  // namespace lumivane::platform
