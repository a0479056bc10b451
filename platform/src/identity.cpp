#include "lumivane/platform/identity.hpp"

#include <exception>
#include <optional>

#include "lumivane/platform/ed25519.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::platform {

namespace {

constexpr const char* kPublic = "__PK__";
constexpr const char* kPrivate = "__PVK__";
constexpr const char* kPreviousPublic = "__PREVIOUS__PK__";
constexpr const char* kPreviousPrivate = "__PREVIOUS__PVK__";

bool is_empty_value(const nlohmann::json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

nlohmann::json member_or_null(const nlohmann::json& document, const char* key) {
  return document.is_object() && document.contains(key) ? document[key] : nlohmann::json();
}

struct Settled {
  IdentityKeys current;
  IdentityKeys previous;
  bool created = false;
  bool changed = false;
};

/// The identity step over the secrets document: makes the device secret when there is none,
/// then creates, keeps or rotates the record. A damaged record or device secret throws the JSON
/// library's error, and a device secret that cannot be made is returned, before anything is
/// changed.
expected<Settled> settle(nlohmann::json& secrets, const UserHolder& owner) {
  nlohmann::json record = member_or_null(secrets, kIdentityKey);
  const nlohmann::json stored_secret = member_or_null(secrets, kDeviceSecretKey);
  std::string device_secret = stored_secret.is_null() ? std::string() : stored_secret.get<std::string>();
  const bool create = is_empty_value(record);
  IdentityKeys loaded;
  if (!create) loaded = {record.at(kPublic).get<std::string>(), record.at(kPrivate).get<std::string>()};

  Settled settled;
  if (device_secret.empty()) {
    auto made = Identity::make_device_secret();
    if (!made) return make_unexpected(made.error());
    device_secret = std::move(*made);
    secrets[kDeviceSecretKey] = device_secret;
    settled.changed = true;
  }
  const IdentityKeys derived = Identity::derive_identity_keys(owner, device_secret);
  settled.current = derived;
  if (create) {
    record = {{kPreviousPublic, ""},
              {kPreviousPrivate, ""},
              {kPublic, derived.public_key},
              {kPrivate, derived.private_key}};
    settled.created = settled.changed = true;
  } else if (loaded != derived) {
    // One earlier generation is kept: the pair stored as previous before is dropped.
    settled.previous = loaded;
    record[kPublic] = derived.public_key;
    record[kPrivate] = derived.private_key;
    record[kPreviousPublic] = loaded.public_key;
    record[kPreviousPrivate] = loaded.private_key;
    settled.changed = true;
  } else if (record.contains(kPreviousPublic) && record.contains(kPreviousPrivate)) {
    settled.previous = {record.at(kPreviousPublic).get<std::string>(), record.at(kPreviousPrivate).get<std::string>()};
  }
  if (settled.changed) secrets[kIdentityKey] = record;
  return settled;
}

}  // namespace

expected<std::string> Identity::make_device_secret() {
  Error failure;
  const auto seed = ed25519::Seed::random([&](const Error& error) { failure = error; });
  if (!seed) {
    return make_unexpected(kFailure, error_format("The device identity cannot be made: %s", failure.message().c_str()));
  }
  return seed->encode();
}

IdentityKeys Identity::derive_identity_keys(const UserHolder& owner, const std::string& device_secret) {
  const std::string phrase = device_secret + ":" + owner.get_container_name() + ":" + owner.get_user_id();
  auto pair = ed25519::keys::Pair::from_secret_phrase(phrase);
  if (!pair) return {};
  return {pair->public_key().encode(), pair->private_key().encode()};
}

Identity::Identity(UserHolder& owner) {
  if (!owner.get_preference(kContainerVersionKey)) {
    (void)owner.set_preference(nlohmann::json(1), kContainerVersionKey);
  }
  // Reading first moves a record left in clear in the preferences, and tells a store that
  // cannot be read from one that holds nothing yet.
  const auto stored = owner.get_secret(kIdentityKey);
  if (!stored && stored.error().value() != kNotFound) {
    error_ = stored.error();
    LUMIVANE_LOG("Identity: the identity record cannot be read: %s", error_.message().c_str());
    return;
  }

  std::optional<Settled> settled;
  std::string damage;
  Error unmade;
  const auto step = [&](nlohmann::json& secrets) {
    try {
      auto outcome = settle(secrets, owner);
      if (!outcome) {
        unmade = outcome.error();
        return false;  // nothing is written
      }
      settled = std::move(*outcome);
    } catch (const std::exception& e) {
      damage = e.what();
      throw;  // nothing is written
    }
    return settled->changed;
  };
  const bool read_only = owner.get_flags() & UserFlag::kPreferencesReadOnly;
  Error written;
  if (read_only) {
    // Nothing may be written: the identity is settled on a copy.
    nlohmann::json secrets = nlohmann::json::object();
    if (stored && !stored->is_null()) secrets[kIdentityKey] = *stored;
    if (const auto device = owner.get_secret(kDeviceSecretKey); device && !device->is_null()) {
      secrets[kDeviceSecretKey] = *device;
    }
    try {
      step(secrets);
    } catch (const std::exception&) {
      // The step kept the failure's text in `damage`, reported below.
    }
  } else {
    written = owner.update_secrets(step);
  }

  if (!damage.empty()) {
    error_ = Error(kParseFailed, error_format("The device identity stored in %s is damaged: %s",
                                              owner.get_secrets_path().c_str(), damage.c_str()));
    return;
  }
  if (unmade) {
    error_ = unmade;
    LUMIVANE_LOG("Identity: %s", error_.message().c_str());
    return;
  }
  if (!settled) {
    error_ = written;
    LUMIVANE_LOG("Identity: the secrets cannot be read: %s", error_.message().c_str());
    return;
  }
  if (written) {
    LUMIVANE_LOG("Identity: not stored, it serves this container only: %s", written.message().c_str());
  }
  current_ = settled->current;
  previous_ = settled->previous;
  if (settled->created && !read_only) (void)owner.set_preference(nlohmann::json(2), kContainerVersionKey);
}

}  // namespace lumivane::platform
