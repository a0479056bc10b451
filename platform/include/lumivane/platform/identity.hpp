#pragma once
// The device's Ed25519 identity: a key pair derived from the machine, the container name and
// the user id, kept with the previous pair in the container's preferences.

#include <string>

#include "lumivane/platform/user.hpp"

namespace lumivane::platform {

struct IdentityKeys {
  std::string public_key;   ///< Base58Check text; the cuid of every service request
  std::string private_key;  ///< Base58Check text of the 64-byte expanded private key
  bool operator==(const IdentityKeys&) const = default;
};

inline constexpr const char* kIdentityKey = "__LUMIVANED_CUID_KEY__";
inline constexpr const char* kContainerVersionKey = "__LUMIVANED_CONTAINER_VERSION__";

/// Built once per user container. The private key texts are kept in the preferences file as
/// plain Base58Check text; that file is readable by its owner only.
class Identity {
 public:
  /// Reads, derives and stores the identity. A damaged stored record throws the JSON library's
  /// error (nothing is written then); an unreadable preferences file leaves both pairs empty.
  explicit Identity(UserHolder& owner);

  const IdentityKeys& get_identity_keys() const noexcept { return current_; }
  const IdentityKeys& get_previous_identity_keys() const noexcept { return previous_; }

  /// The pair derived from the device text, the container name and the user id.
  static IdentityKeys derive_identity_keys(const UserHolder& owner);
  /// The text that names this computer: /etc/machine-id, else the host name.
  static std::string device_text();

 private:
  IdentityKeys current_;
  IdentityKeys previous_;
};

}  // namespace lumivane::platform
