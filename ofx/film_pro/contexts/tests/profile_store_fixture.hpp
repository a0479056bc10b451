#pragma once
// A user container of its own for a test: its local data folder is a fresh temporary folder,
// its profile stores writable so that the test can fill them.

#include <lumivane/profiles/profile_info.hpp>
#include <lumivane/profiles/user.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumivane::ofx::testing {

class TempUser {
 public:
  // `identifier` names the container: the plug-in's own for a test whose factory opens the stores.
  explicit TempUser(const std::string& identifier = "com.lumivane.contexts_store_test") {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-ctx-user-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("LUMIVANE_USER_LOCAL")) old_ = old;
    ::setenv("LUMIVANE_USER_LOCAL", folder_.c_str(), 1);
    user = std::make_shared<platform::User>(identifier, 0);
  }
  ~TempUser() {
    user.reset();
    if (old_)
      ::setenv("LUMIVANE_USER_LOCAL", old_->c_str(), 1);
    else
      ::unsetenv("LUMIVANE_USER_LOCAL");
    std::filesystem::remove_all(folder_);
  }
  TempUser(const TempUser&) = delete;
  TempUser& operator=(const TempUser&) = delete;

  // A file in the local data folder.
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  std::shared_ptr<platform::User> user;

 private:
  std::string folder_;
  std::optional<std::string> old_;
};

// A published film or print profile, as the download program stores one.
inline common::profile::ProfileInfo published_profile(const std::string& id, const std::string& caption) {
  common::profile::ProfileInfo info;
  info.id = id;
  info.caption = caption;
  info.author = info.maintainer = "lab";
  info.revision = 1;
  info.url = "https://profiles.invalid/" + id;
  info.is_published = true;
  return info;
}

// Stores the film (or print) profile's row, with its file at its place in the container holding
// `file` unless that is absent.
inline void store_profile(platform::User& user, bool print, common::profile::ProfileInfo info,
                          const std::optional<std::string>& file) {
  const auto path = print ? platform::get_print_profile_path : platform::get_film_profile_path;
  info.local_path = path(user, info.id, true);
  if (file) {
    const std::filesystem::path absolute = path(user, info.id, false);
    std::filesystem::create_directories(absolute.parent_path());
    std::ofstream(absolute, std::ios::binary) << *file;
  }
  auto* storage = print ? user.get_print_storage() : user.get_film_storage();
  if (const Error failed = storage->update_profile_locked(info, false)) throw std::runtime_error(failed.message());
}

}  // namespace lumivane::ofx::testing
