#pragma once
// The stored profile records and their JSON forms. The JSON (as MessagePack) is what the
// profile databases keep in their data columns, so keys, kinds and defaults are a file format.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumivane::network {

/// The members every profile record shares, as the profile service sends them; the film and print
/// record and the camera record extend it with their own.
struct ProfileInfoProtocol {
  std::string id;
  std::string url;
  std::uint64_t file_size = 0;
  std::int32_t revision = 0;
  std::int64_t updated_at = 0;
  std::string local_path;
  std::string caption;
  std::string description;
  std::string author;
  std::string maintainer;
  std::string tags;
  bool is_published = false;
  bool is_photo_enabled = true;
  bool is_video_enabled = true;

  bool operator==(const ProfileInfoProtocol&) const = default;
};

/// Every member is optional; anything but an object gives the defaults.
void from_json(const nlohmann::json& json, ProfileInfoProtocol& info);
/// Writes every member, defaults included; the records' writers add their own members to it.
void to_json(nlohmann::json& json, const ProfileInfoProtocol& info);

}  // namespace lumivane::network

namespace lumivane::common::profile {

/// Reads `key` into `field` when the JSON is an object holding it, and leaves the field as it is
/// otherwise; a member of the wrong kind throws the JSON library's error.
template <typename T>
void read_if_present(const nlohmann::json& json, const char* key, T& field) {
  if (json.is_object() && json.contains(key)) json.at(key).get_to(field);
}

/// One member of a record's JSON form: its key, the record's field that holds it, and what reads
/// its value where the JSON library's own conversion would take values the field cannot mean.
template <typename Record, typename Field>
struct JsonMember {
  const char* key;
  Field Record::*field;
  void (*read)(const nlohmann::json& value, Field& field) = nullptr;
};

/// Reads each member of `members` (a tuple of JsonMember) that the JSON holds, in order, as
/// read_if_present does.
template <typename Record, typename Members>
void read_members(const nlohmann::json& json, Record& record, const Members& members) {
  const auto read = [&](const auto& m) {
    if (!m.read) return read_if_present(json, m.key, record.*m.field);
    if (json.is_object() && json.contains(m.key)) m.read(json.at(m.key), record.*m.field);
  };
  std::apply([&](const auto&... m) { (read(m), ...); }, members);
}

/// A file size as the profile service declares it: a whole number of bytes that a file can have,
/// 0 to 2^63 - 1. Any other number (a negative one, which the JSON library would wrap into a
/// huge size, a fraction, one past that) throws std::out_of_range naming it, so the record that
/// holds it cannot be read; a value that is no number throws the JSON library's type error.
void read_file_size(const nlohmann::json& value, std::uint64_t& size);

/// Writes each member of `members` under its key, whatever its value.
template <typename Record, typename Members>
void write_members(nlohmann::json& json, const Record& record, const Members& members) {
  std::apply([&](const auto&... m) { ((json[m.key] = record.*m.field), ...); }, members);
}

/// A film or print-media profile.
struct ProfileInfo : network::ProfileInfoProtocol {
  struct Exports {
    std::uint32_t count = 0;
    std::uint32_t files = 0;
    bool operator==(const Exports&) const = default;
  };

  std::uint32_t download_count = 0;
  std::int64_t datetime = 0;
  std::uint32_t ISO_index = 0;
  std::int32_t expand_mode = -1;  ///< -1: not yet read from the profile file
  float expand_impact = 0.0f;
  std::int32_t color_type = 0;
  std::int32_t film_type = 0;
  Exports exports;

  ProfileInfo() = default;
  /// Defaults, then from_json; throws the JSON library's errors.
  explicit ProfileInfo(const nlohmann::json& json);

  ProfileInfo clone() const;
  bool operator==(const ProfileInfo&) const = default;
};

void from_json(const nlohmann::json& json, ProfileInfo& info);
void to_json(nlohmann::json& json, const ProfileInfo& info);

}  // namespace lumivane::common::profile

namespace lumivane::camera {

/// A camera profile.
struct ProfileInfo : network::ProfileInfoProtocol {
  std::string vendor_id;
  std::string model_id;
  std::string format_id;

  bool operator==(const ProfileInfo&) const = default;
};

struct Vendor {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;
  bool operator==(const Vendor&) const = default;
};

struct Model {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;
  std::vector<std::string> formats;
  std::string vendor_id;
  bool operator==(const Model&) const = default;
};

/// Every member is optional; anything but an object gives the defaults.
void from_json(const nlohmann::json& json, ProfileInfo& info);
void to_json(nlohmann::json& json, const ProfileInfo& info);

Vendor vendor_from_json(const nlohmann::json& json);
void from_json(const nlohmann::json& json, Vendor& vendor);
void to_json(nlohmann::json& json, const Vendor& vendor);

Model model_from_json(const nlohmann::json& json);
void from_json(const nlohmann::json& json, Model& model);
void to_json(nlohmann::json& json, const Model& model);

}  // namespace lumivane::camera
