#pragma once
// The per-user container: the user folder of one container name with its preferences file and
// LUT folders, and the identity strings of the user and the machine.

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "lumivane/platform/expected.hpp"

namespace lumivane::platform {

namespace impl {
class UserHolder;
}

/// Bits given to a user container at construction (combined into an int).
struct UserFlag {
  enum : int {
    kPreferencesReadOnly = 2,     ///< set_preference is refused
    kFilmProfilesReadOnly = 4,    ///< the film and the print profile storages open read-only
    kCameraProfilesReadOnly = 8,  ///< the camera profile storage opens read-only
  };
};

class UserHolder : public std::enable_shared_from_this<UserHolder> {
 public:
  /// The container of that name under the local data folder; its user folder is created when
  /// missing (a failure shows up later as a preference error). A name that could leave the
  /// "lumivane" folder is refused (see check_container_name).
  static expected<std::shared_ptr<UserHolder>> create(const std::string& container_name, int flags);

  /// Success, or 605 with a formatted text, for a name that is empty, is "." or "..", or holds
  /// '/', '\' or a zero byte.
  static Error check_container_name(const std::string& container_name);

  UserHolder(const UserHolder&) = delete;
  UserHolder& operator=(const UserHolder&) = delete;
  virtual ~UserHolder();

  virtual std::string get_container_name() const;
  /// Decimal text of the 64-bit FNV-1a hash of the login name.
  virtual std::string get_user_id() const;
  virtual std::string get_user_name() const;
  virtual std::string get_user_folder() const;
  virtual std::string get_preferences_path() const;
  /// The value stored under the key, or null when the key or the file is absent.
  virtual expected<nlohmann::json> get_preference(const std::string& key) const;
  virtual std::string get_computer_name() const;
  virtual std::string get_os_version() const;
  /// Stores the value under the key; 604 "Preference db is read only" on a read-only container.
  virtual Error set_preference(const nlohmann::json& value, const std::string& key);
  // A text key and a JSON value given in the other order would both convert silently; refuse
  // that order at compile time.
  template <typename Key, typename Value>
    requires std::same_as<std::remove_cvref_t<Key>, std::string> &&
             std::same_as<std::remove_cvref_t<Value>, nlohmann::json>
  Error set_preference(Key&& key, Value&& value) = delete;
  /// Success when the preferences file can be read and decoded.
  virtual Error check_preferences() const;

  /// The secrets file beside the preferences: the access token and the device keys live there,
  /// never in the preferences. It is readable by its owner only (0600 in the 0700 user folder)
  /// and replaced atomically, like the preferences file, whose format it shares.
  std::string get_secrets_path() const;
  /// The secret stored under the key, or null. A value that an older version kept in clear in
  /// the preferences is moved into the secrets file when it is read, and dropped from the
  /// preferences.
  expected<nlohmann::json> get_secret(const std::string& key);
  /// Stores the secret under the key; 604 on a container with read-only preferences.
  Error set_secret(const nlohmann::json& value, const std::string& key);
  /// Lets `change` edit the whole secrets document and writes it back, as one step that no other
  /// thread or process interleaves with; nothing is written when `change` returns false. An
  /// exception thrown by `change` is returned as 604 with its text.
  Error update_secrets(const std::function<bool(nlohmann::json&)>& change);

  /// LUT folders; the relative forms begin with '/' and are meant to follow the user folder.
  /// Only paths are computed: nothing is created.
  virtual std::string get_camera_profiles_folder(bool relative = false) const;
  virtual std::string get_camera_cache_folder() const;
  virtual std::string get_film_profiles_folder(bool relative = false) const;
  virtual std::string get_film_cache_folder() const;
  virtual std::string get_print_profiles_folder(bool relative = false) const;
  virtual std::string get_print_cache_folder() const;

  int get_flags() const noexcept { return flags_; }

 protected:
  /// For containers that extend this one. The name must pass check_container_name, else
  /// std::invalid_argument is thrown with that check's text; check first to get an Error instead.
  UserHolder(const std::string& container_name, int flags);

 private:
  int flags_;
  std::shared_ptr<impl::UserHolder> impl_;
};

/// Paths of downloaded profile files: the category's LUT folder, '/', the decimal FNV-1a hash
/// of the id and the extension; relative paths begin with '/' below the user folder.
std::string get_camera_profile_path(const UserHolder& user, const std::string& id, bool relative);
std::string get_film_profile_path(const UserHolder& user, const std::string& id, bool relative);
std::string get_print_profile_path(const UserHolder& user, const std::string& id, bool relative);

}  // namespace lumivane::platform
