/*
 * Builds a user from a container name and opens its camera, film and print profile storages on one
 * shared folder.
 */
#include "lumivane/profiles/user.hpp"

namespace lumivane::platform {

expected<std::shared_ptr<User>> User::create(const std::string& container_name, int flags) {
  // Checked before construction, because the constructor already opens storages in the folder that
  // belongs to the name.
  if (Error refused = check_container_name(container_name)) return make_unexpected(refused);
  return std::make_shared<User>(container_name, flags);
}

User::User(const std::string& container_name, int flags) : UserHolder(container_name, flags), identity_(*this) {
  const std::string folder = get_user_folder();
  camera_storage_ = std::make_shared<camera::ProfileStorage>(folder, (flags & UserFlag::kCameraProfilesReadOnly) != 0);
  film_storage_ = std::make_shared<film::ProfileStorage>(folder, (flags & UserFlag::kFilmProfilesReadOnly) != 0);
  // Print profiles have no flag of their own here and follow the film one.
  print_storage_ = std::make_shared<print::ProfileStorage>(folder, (flags & UserFlag::kFilmProfilesReadOnly) != 0);
}

User::~User() {
  // The storages go before the platform part they were made for.
  camera_storage_.reset();
  print_storage_.reset();
  film_storage_.reset();
}

}  // namespace lumivane::platform
