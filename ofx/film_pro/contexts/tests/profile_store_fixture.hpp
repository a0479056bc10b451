#pragma once
// A user container of its own for a test: its local data folder is a fresh temporary folder,
// its profile stores writable so that the test can fill them.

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

}  // namespace lumivane::ofx::testing
