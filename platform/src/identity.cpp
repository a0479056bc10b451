#include "lumivane/platform/identity.hpp"

#include <fstream>

#include "lumivane/platform/log.hpp"
#include "lumivane/platform/ed25519.hpp"

namespace lumivane::platform {

namespace {

bool is_empty_value(const nlohmann::json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

nlohmann::json record_of(const IdentityKeys& current, const IdentityKeys& previous) {
  return {{"__PK__", current.public_key},
          {"__PVK__", current.private_key},
          {"__PREVIOUS__PK__", previous.public_key},
          {"__PREVIOUS__PVK__", previous.private_key}};
}

}  // namespace

std::string Identity::device_text() {
  std::ifstream file("/etc/machine-id");
  std::string text;
  if (file && std::getline(file, text) && !text.empty()) return text;
  return {};
}

IdentityKeys Identity::derive_identity_keys(const UserHolder& owner) {
  std::string device = device_text();
  if (device.empty()) device = owner.get_computer_name();
  const std::string phrase = device + ":" + owner.get_container_name() + ":" + owner.get_user_id();
  auto pair = ed25519::keys::Pair::from_secret_phrase(phrase);
  if (!pair) return {};
  return {pair->public_key().encode(), pair->private_key().encode()};
}

Identity::Identity(UserHolder& owner) {
  const auto stored = owner.get_preference(kIdentityKey);
  if (!owner.get_preference(kContainerVersionKey)) {
    (void)owner.set_preference(nlohmann::json(1), kContainerVersionKey);
  }
  if (!stored && stored.error().value() != kNotFound) {
    LUMIVANE_LOG("Identity: the identity record cannot be read: %s", stored.error().message().c_str());
    return;
  }
  const IdentityKeys derived = derive_identity_keys(owner);

  if (!stored || is_empty_value(*stored)) {
    current_ = derived;
    (void)owner.set_preference(record_of(current_, previous_), kIdentityKey);
    (void)owner.set_preference(nlohmann::json(2), kContainerVersionKey);
    return;
  }

  // Reading every member before changing anything keeps a damaged record untouched.
  nlohmann::json record = *stored;
  IdentityKeys loaded{record.at("__PK__").get<std::string>(), record.at("__PVK__").get<std::string>()};
  if (loaded != derived) {
    previous_ = loaded;
    current_ = derived;
    record["__PK__"] = current_.public_key;
    record["__PVK__"] = current_.private_key;
    record["__PREVIOUS__PK__"] = previous_.public_key;
    record["__PREVIOUS__PVK__"] = previous_.private_key;
  } else {
    current_ = loaded;
    if (record.contains("__PREVIOUS__PK__") && record.contains("__PREVIOUS__PVK__")) {
      previous_ = {record.at("__PREVIOUS__PK__").get<std::string>(), record.at("__PREVIOUS__PVK__").get<std::string>()};
    }
  }
  (void)owner.set_preference(record, kIdentityKey);
}

}  // namespace lumivane::platform
