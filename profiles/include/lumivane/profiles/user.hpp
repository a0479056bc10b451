#pragma once
// The per-user container with its device identity and its three profile storages. It lives in
// the profile library so that the platform core does not depend on the storages.

#include <memory>
#include <string>

#include "lumivane/platform/identity.hpp"
#include "lumivane/platform/user.hpp"
#include "lumivane/profiles/camera_storage.hpp"
#include "lumivane/profiles/film_storage.hpp"

namespace lumivane::platform {

class User : public UserHolder {
 public:
  /// Refuses a container name that could leave the "lumivane" folder (605) instead of throwing.
  static expected<std::shared_ptr<User>> create(const std::string& container_name, int flags);

  /// Settles the device identity, then opens the camera, film and print storages in that order,
  /// read-only as the flags say (UserFlag::kCameraProfilesReadOnly,
  /// UserFlag::kFilmProfilesReadOnly). Throws std::invalid_argument for a refused container name.
  User(const std::string& container_name, int flags);
  ~User() override;

  /// The device's key pair for the profile service, and the pair it had before its last change
  /// (empty texts when none). Both are empty when get_identity_error() tells a failure.
  const IdentityKeys& get_identity_keys() const noexcept { return identity_.get_identity_keys(); }
  const IdentityKeys& get_previous_identity_keys() const noexcept { return identity_.get_previous_identity_keys(); }
  /// Why the container has no identity: a damaged stored record or secrets that cannot be read.
  const Error& get_identity_error() const noexcept { return identity_.error(); }

  /// The storages, without sharing ownership; they live as long as the container.
  camera::ProfileStorage* get_camera_storage() const noexcept { return camera_storage_.get(); }
  film::ProfileStorage* get_film_storage() const noexcept { return film_storage_.get(); }
  print::ProfileStorage* get_print_storage() const noexcept { return print_storage_.get(); }

 private:
  Identity identity_;
  std::shared_ptr<film::ProfileStorage> film_storage_;
  std::shared_ptr<print::ProfileStorage> print_storage_;
  std::shared_ptr<camera::ProfileStorage> camera_storage_;
};

}  // namespace lumivane::platform
