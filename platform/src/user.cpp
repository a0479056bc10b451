/*
 * Puts one platform-independent class in front of the platform's user container: most calls go
 * straight to impl_, which the constructor makes once the container name has passed its check.
 * This layer adds the refusal of writes to read-only containers, the move of secrets out of the
 * clear preferences, and the paths of the camera, film and print profiles. Both kinds of secret
 * write, set_secret and the move inside get_secret, pass through update_secrets, so its read-only
 * test covers them.
 */
#include "lumivane/platform/user.hpp"

#include <stdexcept>

#include "lumivane/platform/fnv1a.hpp"
#include "posix/user_holder.hpp"

namespace lumivane::platform {

namespace {

constexpr const char* kCameraFolder = "/LUTs/camera";
constexpr const char* kFilmFolder = "/LUTs/film";
constexpr const char* kPrintFolder = "/LUTs/print";
constexpr const char* kCacheFolder = "/cache";

// Hashing lets an id with any characters, slashes included, become a file name made of digits and
// the extension. The path cannot be turned back into the id, and two ids with equal hashes would
// share one file.
std::string profile_path(const std::string& folder, const std::string& id, const char* extension) {
  return folder + "/" + std::to_string(fnv1a_64(id)) + extension;
}

}  // namespace

// The character set is built with an explicit length of 3 because a string made from the bare
// literal would end before its zero character, and names containing a zero would then pass.
Error UserHolder::check_container_name(const std::string& container_name) {
  // The name arrives on a command line and becomes one folder below "lumivane": it must not be
  // able to name any other folder.
  const bool refused = container_name.empty() || container_name == "." || container_name == ".." ||
                       container_name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
  if (!refused) return {};
  return Error(kNotAccessible, error_format("container name \"%s\" is not a folder name", container_name.c_str()));
}

expected<std::shared_ptr<UserHolder>> UserHolder::create(const std::string& container_name, int flags) {
  if (Error error = check_container_name(container_name)) return make_unexpected(error);
  // A local type with a public constructor, which make_shared can call; it only forwards to the
  // base.
  struct Shared final : UserHolder {
    Shared(const std::string& name, int bits) : UserHolder(name, bits) {}
  };
  return std::make_shared<Shared>(container_name, flags);
}

UserHolder::UserHolder(const std::string& container_name, int flags) : flags_(flags) {
  // Construction through a derived class does not have to pass through create, so the name is
  // checked again; a constructor has no return value for the Error, hence the exception.
  if (Error error = check_container_name(container_name)) throw std::invalid_argument(error.message());
  impl_ = std::make_shared<impl::UserHolder>(container_name, (flags & UserFlag::kPreferencesReadOnly) != 0);
}

UserHolder::~UserHolder() = default;

std::string UserHolder::get_container_name() const { return impl_->get_container_name(); }
std::string UserHolder::get_user_id() const { return impl_->get_user_id(); }
std::string UserHolder::get_user_name() const { return impl_->get_user_name(); }
std::string UserHolder::get_user_folder() const { return impl_->get_user_folder(); }
std::string UserHolder::get_preferences_path() const { return impl_->get_preferences_path(); }
expected<nlohmann::json> UserHolder::get_preference(const std::string& key) const {
  return impl_->get_preference(key);
}
std::string UserHolder::get_computer_name() const { return impl_->get_computer_name(); }
std::string UserHolder::get_os_version() const { return impl_->get_os_version(); }

Error UserHolder::set_preference(const nlohmann::json& value, const std::string& key) {
  // The test belongs here because the posix holder's set_preference hands no read-only flag on to
  // the function that writes; only reads and checks receive it.
  if (flags_ & UserFlag::kPreferencesReadOnly) return Error(kParseFailed, "Preference db is read only");
  return impl_->set_preference(value, key);
}

Error UserHolder::check_preferences() const { return impl_->check_preferences(); }

std::string UserHolder::get_secrets_path() const { return impl_->get_secrets_path(); }

// Looks in the secrets file first and then in the preferences, where the same key may still lie in
// clear. A secret already in the secrets file wins over a clear copy, which is then cleared. A
// value found only in clear is moved over. An unreadable secrets file ends the call at once,
// before the preferences are touched.
expected<nlohmann::json> UserHolder::get_secret(const std::string& key) {
  auto secret = impl_->get_secret(key);
  if (!secret) return secret;
  auto in_clear = get_preference(key);
  if (!in_clear) {
    // Preferences that cannot be read may still hold the secret: without a copy of our own,
    // that is the answer.
    return secret->is_null() ? in_clear : secret;
  }
  if (in_clear->is_null()) return secret;
  if (secret->is_null()) {
    // Not moved (read-only): the copy in clear still serves.
    if (const Error refused = set_secret(*in_clear, key)) return in_clear;
    // The clear copy is overwritten with null only after the secrets file has accepted the value,
    // so a failure in between leaves two copies and not none. The result of that write is ignored:
    // the next call finds a remaining copy and tries again.
    secret = *in_clear;
  }
  (void)set_preference(nlohmann::json(), key);
  return secret;
}

Error UserHolder::set_secret(const nlohmann::json& value, const std::string& key) {
  // On a null document, operator[] first turns it into an object, so the first secret needs no
  // special case.
  return update_secrets([&](nlohmann::json& document) {
    document[key] = value;  // a document that is neither null nor an object throws here
    return true;
  });
}

Error UserHolder::update_secrets(const std::function<bool(nlohmann::json&)>& change) {
  if (flags_ & UserFlag::kPreferencesReadOnly) return Error(kParseFailed, "Secrets are read only");
  return impl_->update_secrets(change);
}

// The relative form still starts with a slash: it is meant to be appended to the user folder, as
// the absolute form does here.
std::string UserHolder::get_camera_profiles_folder(bool relative) const {
  return relative ? kCameraFolder : get_user_folder() + kCameraFolder;
}
std::string UserHolder::get_camera_cache_folder() const { return get_camera_profiles_folder() + kCacheFolder; }
std::string UserHolder::get_film_profiles_folder(bool relative) const {
  return relative ? kFilmFolder : get_user_folder() + kFilmFolder;
}
std::string UserHolder::get_film_cache_folder() const { return get_film_profiles_folder() + kCacheFolder; }
std::string UserHolder::get_print_profiles_folder(bool relative) const {
  return relative ? kPrintFolder : get_user_folder() + kPrintFolder;
}
std::string UserHolder::get_print_cache_folder() const { return get_print_profiles_folder() + kCacheFolder; }

std::string get_camera_profile_path(const UserHolder& user, const std::string& id, bool relative) {
  return profile_path(user.get_camera_profiles_folder(relative), id, ".clut");
}
std::string get_film_profile_path(const UserHolder& user, const std::string& id, bool relative) {
  return profile_path(user.get_film_profiles_folder(relative), id, ".mlut");
}
// Film and print profiles share the extension, so for one id the file names are equal and only the
// folder keeps them apart.
std::string get_print_profile_path(const UserHolder& user, const std::string& id, bool relative) {
  return profile_path(user.get_print_profiles_folder(relative), id, ".mlut");
}

}  // namespace lumivane::platform
