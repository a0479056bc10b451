#pragma once
// Keys and signature checks of the client tests.

#include <sodium.h>

#include <string>

#include "lumivane/platform/ed25519.hpp"

namespace lumivane::service_test {

/// The application key setting used by the tests.
inline std::string application_key() {
  return ed25519::keys::Pair::from_secret_phrase("test application")->private_key().encode();
}
inline std::string application_public_key() {
  return ed25519::keys::Pair::from_secret_phrase("test application")->public_key().encode();
}

/// Whether `signature_text` is a valid signature of the digest of `fields` under `public_text`.
inline bool verifies(const std::string& public_text, const std::string& signature_text, const ed25519::Digest& digest) {
  ed25519::keys::Public key;
  ed25519::Signature signature;
  if (!key.decode(public_text) || !signature.decode(signature_text)) return false;
  return sodium_init() >= 0 &&
         crypto_sign_verify_detached(signature.data(), digest.data(), digest.size(), key.data()) == 0;
}

inline ed25519::Digest text_digest(const std::string& a, const std::string& b) {
  return ed25519::Digest([&](ed25519::Digest::Calculator& c) {
    c.append(a);
    c.append(b);
  });
}

}  // namespace lumivane::service_test
