#pragma once
// Installation settings of the download program: where the profile service lives, the
// application signing key and the maker's web page. They are read from a JSON file next to the
// program (or one named by an environment variable), never built into the code.

#include <cstdint>
#include <string>

#include "lumivane/platform/expected.hpp"

namespace lumivane::quillmoor {

/// The settings file looked up in the program's folder.
inline constexpr const char* kSettingsFileName = "quillmoor-settings.json";
/// Names a settings file to use instead of the one in the program's folder.
inline constexpr const char* kSettingsEnvironment = "LUMIVANE_QUILLMOOR_SETTINGS";

struct InstallationSettings {
  std::string service_url;      ///< "service_url": the profile service, path "/v1/api"
  std::string application_key;  ///< "application_key": Base58Check text of the signing key
  std::string site_url;         ///< "site_url": the maker's web page (optional)
  std::string ca_file;          ///< "ca_file": trust only this authority (optional)
  /// Seconds each service call and each download may take. Not read from the file: every
  /// installation waits 60 seconds; tests shorten it.
  std::int64_t request_timeout = 60;
};

/// The settings file's path: the environment's choice, else the program folder's file.
std::string settings_path(const std::string& program_folder);
/// Reads and checks the file: 605 when it cannot be read, 604 when it is not a JSON object, a
/// value is not text or "service_url" is not an https address, 602 naming the missing
/// "service_url" or "application_key".
expected<InstallationSettings> load_installation_settings(const std::string& path);

}  // namespace lumivane::quillmoor
