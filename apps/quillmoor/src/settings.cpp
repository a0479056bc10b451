/*
 * Finds and reads the installation settings, a JSON object of text values. Loading stops at the
 * first problem and returns an error that names the file, so a caller gets either complete
 * settings or none. A table ties each key to its member and says whether it is required.
 */
#include "lumivane/quillmoor/settings.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "lumivane/platform/nesting.hpp"
#include "lumivane/service/http_rpc.hpp"

namespace lumivane::quillmoor {

std::string settings_path(const std::string& program_folder) {
  // An empty variable counts as unset, and the file beside the program is used.
  if (const char* chosen = std::getenv(kSettingsEnvironment); chosen && *chosen) return chosen;
  return program_folder + "/" + kSettingsFileName;
}

expected<InstallationSettings> load_installation_settings(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return make_unexpected(kNotAccessible,
                           error_format("The installation settings %s could not be read; the profile service "
                                        "address and the application signing key are configured there",
                                        path.c_str()));
  }
  nlohmann::json document;
  try {
    document = parse_json(std::string(std::istreambuf_iterator<char>(file), {}));
  } catch (const nlohmann::json::exception&) {
    document = nullptr;  // reported below: settings that are not a JSON object
  }
  if (!document.is_object()) {
    return make_unexpected(kParseFailed, error_format("The installation settings %s are not a JSON object", path.c_str()));
  }
  InstallationSettings settings;
  struct Field {
    const char* key;
    std::string InstallationSettings::*member;
    bool required;
  };
  static const Field kFields[] = {
      {"service_url", &InstallationSettings::service_url, true},
      {"application_key", &InstallationSettings::application_key, true},
      {"site_url", &InstallationSettings::site_url, false},
      {"ca_file", &InstallationSettings::ca_file, false},
  };
  for (const auto& field : kFields) {
    const auto it = document.find(field.key);
    // The type is tested before get, which would throw on a number or null. A key that is absent
    // passes here and is judged below.
    if (it != document.end() && !it->is_string()) {
      return make_unexpected(kParseFailed, error_format("The installation setting \"%s\" in %s is not a text", field.key,
                                                  path.c_str()));
    }
    if (it != document.end()) settings.*field.member = it->get<std::string>();
    // A required text that is present but empty is treated like a missing one: "service_url": ""
    // ends in kNotFound. Optional ones keep the member's initial value when absent.
    if (field.required && (settings.*field.member).empty()) {
      return make_unexpected(kNotFound, error_format("The installation setting \"%s\" is missing in %s", field.key,
                                                     path.c_str()));
    }
  }
  // Checked after the loop, when service_url is known to be filled in; an address that is refused
  // gives kParseFailed, not kNotFound.
  if (!network::is_https_url(settings.service_url)) {
    return make_unexpected(kParseFailed, error_format("The installation setting \"service_url\" in %s is not an https "
                                                      "address (%s): the profile service is reached over https only",
                                                      path.c_str(), settings.service_url.c_str()));
  }
  return settings;
}

}  // namespace lumivane::quillmoor
