#pragma once
// The device's Ed25519 identity for the profile service: a key pair derived from a random secret
// made once per user container, the container name and the user id, kept with the previous pair
// in the container's secrets file.

#include <string>

#include "lumivane/platform/user.hpp"

namespace lumivane::platform {

struct IdentityKeys {
  std::string public_key;   ///< Base58Check text; the cuid of every service request
  std::string private_key;  ///< Base58Check text of the 64-byte expanded private key
  bool operator==(const IdentityKeys&) const = default;
};

/// Secrets entries: the record {"__PK__", "__PVK__", "__PREVIOUS__PK__", "__PREVIOUS__PVK__"}
/// and the container's device secret.
inline constexpr const char* kIdentityKey = "__LUMIVANED_CUID_KEY__";
inline constexpr const char* kDeviceSecretKey = "__LUMIVANED_DEVICE_SECRET__";
/// Preferences entry: 2 when this container created the identity, 1 when it found its
/// preferences unreadable.
inline constexpr const char* kContainerVersionKey = "__LUMIVANED_CONTAINER_VERSION__";

/// Built once per user container. The first container makes the device secret; every later one
/// derives the same pair from it. A stored pair that differs from the derived one (one made by
/// an older version from the machine's id, say) becomes the previous pair, so the identity the
/// service knows stays at hand. A record that an older version kept in clear in the preferences
/// is moved into the secrets file.
class Identity {
 public:
  /// Reads, derives and stores the identity. Never throws: a damaged stored record, a secrets
  /// file that cannot be read, or a new device secret that cannot be made (no random source)
  /// leaves both pairs empty, changes nothing and says why in error().
  /// A store that cannot be written still yields the identity, for this container only.
  explicit Identity(UserHolder& owner);

  const IdentityKeys& get_identity_keys() const noexcept { return current_; }
  const IdentityKeys& get_previous_identity_keys() const noexcept { return previous_; }
  /// Why there is no identity; success when there is one.
  const Error& error() const noexcept { return error_; }

  /// The pair of the secret phrase: the device secret, ':', the container name, ':', the user id.
  static IdentityKeys derive_identity_keys(const UserHolder& owner, const std::string& device_secret);
  /// A new device secret: the Base58Check text of 32 random bytes; an error when the random
  /// source cannot be started.
  static expected<std::string> make_device_secret();

 private:
  IdentityKeys current_;
  IdentityKeys previous_;
  Error error_;
};

}  // namespace lumivane::platform
