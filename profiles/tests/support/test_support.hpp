#pragma once
// Fixtures of the profile library tests: temporary folders, Base64 text, profile packets and
// stored records.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/profiles/profile_info.hpp"

namespace lumivane::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string base64_encode(const std::vector<std::uint8_t>& bytes);
std::string base64_encode(const std::string& text);

void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);

using Attributes = std::vector<std::pair<std::string, std::string>>;

/// An XMP packet in the layout of the profile files: `attributes_struct` is "clutAttributes"
/// or "mlutAttributes"; each payload becomes one item of the clut list, as Base64 text
/// broken into lines.
std::string profile_packet(const std::string& attributes_struct, const Attributes& attributes,
                           const std::vector<std::string>& payloads);

/// A film record with the required members filled in.
common::profile::ProfileInfo film_record(const std::string& id, int revision, const std::string& local_path = {});

/// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace lumivane::test
