#pragma once
// POSIX implementation of the user container: identity strings from the user database and the
// kernel, folders under the XDG data folder, preference operations on the file.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/platform/expected.hpp"

namespace lumivane::platform {

namespace posix {

class UserHolder {
 public:
  UserHolder(const std::string& container_name, bool read_only);
  virtual ~UserHolder() = default;

  std::string get_container_name() const { return container_name_; }
  std::string get_user_id() const { return user_id_; }
  std::string get_user_name() const { return user_name_; }
  std::string get_user_folder() const { return user_folder_; }
  std::string get_preferences_path() const { return preferences_path_; }
  std::string get_secrets_path() const { return secrets_path_; }
  expected<nlohmann::json> get_preference(const std::string& key) const;
  std::string get_computer_name() const;
  std::string get_os_version() const;
  Error set_preference(const nlohmann::json& value, const std::string& key);
  Error check_preferences() const;
  expected<nlohmann::json> get_secret(const std::string& key) const;
  Error update_secrets(const std::function<bool(nlohmann::json&)>& change);

 private:
  std::string container_name_;
  std::string user_id_;
  std::string user_name_;
  std::string user_folder_;
  std::string preferences_path_;
  std::string secrets_path_;
  bool read_only_;
};

/// The login name: the user database's entry of the effective user, else the session's login
/// name, else USER from the environment, else "unnamed person".
std::string login_name();
/// The display name: the first comma-separated item of the user database's comment field, else
/// the login name as the user database or the session has it, else USER, else "".
std::string display_name();
/// LUMIVANE_USER_LOCAL when not empty, else XDG_DATA_HOME when absolute, else ~/.local/share.
std::string base_folder();

}  // namespace posix

namespace impl {
/// The implementation this platform builds.
class UserHolder final : public posix::UserHolder {
 public:
  using posix::UserHolder::UserHolder;
};
}  // namespace impl

}  // namespace lumivane::platform
