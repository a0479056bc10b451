#pragma once
// A user container of its own for a test: its local data folder is a fresh temporary folder,
// its profile stores writable so that the test can fill them.

#include <lumivane/profiles/profile_info.hpp>
#include <lumivane/profiles/user.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumivane::ofx::testing {

class TempUser {
 public:
  TempUser() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-ctx-user-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("LUMIVANE_USER_LOCAL")) old_ = old;
    ::setenv("LUMIVANE_USER_LOCAL", folder_.c_str(), 1);
    user = std::make_shared<platform::User>("com.lumivane.contexts_store_test", 0);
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

}  // namespace lumivane::ofx::testing
