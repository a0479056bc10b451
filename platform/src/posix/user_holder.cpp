/*
 * Works out who the user is and where a container's files live, once, in the constructor, then
 * passes preference and secret calls to the functions of preferences.hpp with the stored paths.
 * Identity strings come from the user database first, then the login session, then the
 * environment. Preferences and secrets are two files in one user folder and are read by the same
 * function. The stored strings stay as they were at construction, so a later change of HOME or of
 * the login name is not seen by an existing object.
 */
#include "posix/user_holder.hpp"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"
#include "posix/files.hpp"
#include "posix/preferences.hpp"

namespace lumivane::platform::posix {

namespace {

struct PasswdEntry {
  std::string name;
  std::string gecos;
  std::string home;
};

// The fields are copied into strings because getpwuid_r leaves its pointers aimed into the local
// buffer, which is gone on return. sysconf gives -1 when there is no fixed limit, hence the 16384.
// A result of 0 with a null `found` means the user has no entry.
std::optional<PasswdEntry> own_passwd_entry() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return PasswdEntry{found->pw_name ? found->pw_name : "", found->pw_gecos ? found->pw_gecos : "",
                     found->pw_dir ? found->pw_dir : ""};
}

std::string session_login() {
  char name[257] = {};
  return ::getlogin_r(name, sizeof name) == 0 ? std::string(name) : std::string();
}

// The first non-empty candidate, else the fallback.
std::string first_of(std::initializer_list<std::string> candidates, std::string_view fallback) {
  // The list is built before the call, so every candidate has already been looked up, even when
  // the first one wins.
  for (const std::string& candidate : candidates) {
    if (!candidate.empty()) return candidate;
  }
  return std::string(fallback);
}

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string login_name() {
  const auto entry = own_passwd_entry();
  return first_of({entry ? entry->name : "", session_login(), get_env_utf8("USER")}, "unnamed person");
}

std::string display_name() {
  const auto entry = own_passwd_entry();
  // "Full Name,Room 12" has its comma at 9 and gives "Full Name"; without a comma, find returns
  // npos and the whole field is kept.
  const std::string full_name = entry ? entry->gecos.substr(0, entry->gecos.find(',')) : "";
  return first_of({full_name, entry ? entry->name : "", session_login(), get_env_utf8("USER")}, "");
}

std::string base_folder() {
  if (std::string local = get_env_utf8("LUMIVANE_USER_LOCAL"); !local.empty()) return local;
  // Relative XDG paths are to be ignored.
  if (std::string data_home = get_env_utf8("XDG_DATA_HOME"); !data_home.empty() && data_home.front() == '/') {
    return data_home;
  }
  std::string home = get_env_utf8("HOME");
  if (home.empty()) {
    if (const auto entry = own_passwd_entry()) home = entry->home;
  }
  // The result is empty when neither HOME nor the user database names a home folder.
  return home.empty() ? std::string() : without_trailing_separators(home) + "/.local/share";
}

// Members are initialized in the order of their declaration: both file paths are built from
// user_folder_, which must therefore stay declared before them. The id is the decimal hash of the
// login name, so it changes when that name does.
UserHolder::UserHolder(const std::string& container_name, bool read_only)
    : container_name_(container_name),
      user_id_(std::to_string(fnv1a_64(login_name()))),
      user_name_(display_name()),
      user_folder_(without_trailing_separators(base_folder()) + "/lumivane/" + container_name),
      preferences_path_(user_folder_ + "/preferences.json"),
      secrets_path_(user_folder_ + "/secrets"),
      read_only_(read_only) {
  // Not reported here: the container stays usable and a preference call reports the folder.
  if (Error error = create_directories(user_folder_, 0700)) {
    LUMIVANE_LOG("UserHolder::UserHolder: %s: %s", user_folder_.c_str(), error.message().c_str());
  }
}

expected<nlohmann::json> UserHolder::get_preference(const std::string& key) const {
  return posix::get_preference(preferences_path_, user_folder_, read_only_, key);
}

Error UserHolder::set_preference(const nlohmann::json& value, const std::string& key) {
  return posix::set_preference(preferences_path_, user_folder_, value, key);
}

Error UserHolder::check_preferences() const {
  return posix::check_preferences(preferences_path_, user_folder_, read_only_);
}

expected<nlohmann::json> UserHolder::get_secret(const std::string& key) const {
  return posix::get_preference(secrets_path_, user_folder_, read_only_, key);
}

Error UserHolder::update_secrets(const std::function<bool(nlohmann::json&)>& change) {
  // The secrets file is made 0600; a user folder that an older version left open to others is
  // closed to them as well.
  struct stat folder {};
  // Acts only on a folder that the effective user owns and that has some group or other bit set:
  // 0755 & 077 is 055, so the mode becomes 0700.
  if (::stat(user_folder_.c_str(), &folder) == 0 && folder.st_uid == ::geteuid() && (folder.st_mode & 077) != 0) {
    ::chmod(user_folder_.c_str(), folder.st_mode & 0700);
  }
  return posix::update_document(secrets_path_, user_folder_, change);
}

std::string UserHolder::get_computer_name() const {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the array is offered, so a truncated name still ends in the zero that the
  // initializer put there.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UserHolder::get_os_version() const {
  utsname system{};
  if (::uname(&system) != 0) return "Failed to get OS version";
  return std::string(system.sysname) + " " + system.release;
}

}  // namespace lumivane::platform::posix
