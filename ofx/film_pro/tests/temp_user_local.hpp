#pragma once
// A local data folder of a test's own, set before the plug-in's factory opens its profile stores,
// with a writable view of those stores for the test to fill.

#include <lumivane/ofx/identity.hpp>
#include <lumivane/profiles/user.hpp>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lumivane::ofx::testing {

class TempUserLocal {
 public:
  TempUserLocal() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-user-local-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("LUMIVANE_USER_LOCAL")) old_ = old;
    ::setenv("LUMIVANE_USER_LOCAL", folder_.c_str(), 1);
    user = std::make_shared<platform::User>(kPluginIdentifier, 0);
  }
  ~TempUserLocal() {
    user.reset();
    if (old_)
      ::setenv("LUMIVANE_USER_LOCAL", old_->c_str(), 1);
    else
      ::unsetenv("LUMIVANE_USER_LOCAL");
    std::filesystem::remove_all(folder_);
  }
  TempUserLocal(const TempUserLocal&) = delete;
  TempUserLocal& operator=(const TempUserLocal&) = delete;

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  std::shared_ptr<platform::User> user;

 private:
  std::string folder_;
  std::optional<std::string> old_;
};

}  // namespace lumivane::ofx::testing
