#pragma once
// The preferences file: one MessagePack document, stored with every 0x0A byte of the encoding
// written as 0x0D 0x0A. Files written by earlier versions depend on that translation, so both
// directions apply it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/platform/expected.hpp"

namespace lumivane::platform::posix {

std::string to_stored_bytes(const std::vector<std::uint8_t>& encoding);
/// Inverse of to_stored_bytes: each pair 0x0D 0x0A becomes 0x0A; a lone 0x0D stays.
std::vector<std::uint8_t> from_stored_bytes(const std::string& stored);

/// The decoded document, or null when the file is missing or empty. Makes the folder first when
/// it is missing and the container is writable. Throws the JSON library's parse error on content
/// that does not decode.
expected<nlohmann::json> read_preferences(const std::string& path, const std::string& folder, bool read_only);

// The operations behind the container's preference calls. Each holds the process-wide
// preferences lock for its whole run; a write also holds the lock file beside the preferences
// file, so an update made by another process in the meantime is never lost.
expected<nlohmann::json> get_preference(const std::string& path, const std::string& folder, bool read_only,
                                        const std::string& key);
Error set_preference(const std::string& path, const std::string& folder, const nlohmann::json& value,
                     const std::string& key);
/// Lets `change` edit the document and writes it back atomically, all under both locks;
/// nothing is written when `change` returns false. An exception thrown by `change` is returned
/// as 604 with its text, and the file stays as it was.
Error update_document(const std::string& path, const std::string& folder,
                      const std::function<bool(nlohmann::json&)>& change);
Error check_preferences(const std::string& path, const std::string& folder, bool read_only);

}  // namespace lumivane::platform::posix
