#pragma once
// The profile service's records: the common profile record that the lists, the update managers
// and the downloader pass around, and the camera references with their JSON forms.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/profiles/profile_info.hpp"

namespace lumivane::network {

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

void from_json(const nlohmann::json& json, ProfileInfoProtocol& info);
void to_json(nlohmann::json& json, const ProfileInfoProtocol& info);

/// The common part of a stored record, and that part written back over a stored record.
template <typename Record>
ProfileInfoProtocol protocol_of(const Record& r) {
  return {r.id,     r.url,        r.file_size,  r.revision, r.updated_at,   r.local_path,       r.caption,
          r.description, r.author, r.maintainer, r.tags,     r.is_published, r.is_photo_enabled, r.is_video_enabled};
}
template <typename Record>
void assign_protocol(Record& r, const ProfileInfoProtocol& p) {
  r.id = p.id;
  r.url = p.url;
  r.file_size = p.file_size;
  r.revision = p.revision;
  r.updated_at = p.updated_at;
  r.local_path = p.local_path;
  r.caption = p.caption;
  r.description = p.description;
  r.author = p.author;
  r.maintainer = p.maintainer;
  r.tags = p.tags;
  r.is_published = p.is_published;
  r.is_photo_enabled = p.is_photo_enabled;
  r.is_video_enabled = p.is_video_enabled;
}

}  // namespace lumivane::network

namespace lumivane::camera {

struct Format {
  std::string id;
  std::int32_t revision = 1;
  std::string vendor_id;
  std::vector<std::string> types;
  std::string name;
  std::string description;
  bool operator==(const Format&) const = default;
};

void from_json(const nlohmann::json& json, Format& format);
void to_json(nlohmann::json& json, const Format& format);

struct References {
  std::vector<Vendor> vendors;
  std::vector<Model> models;
  std::vector<Format> formats;
};

/// The result of "get-camera-references"; missing lists stay empty.
References references_from_json(const nlohmann::json& result);

}  // namespace lumivane::camera
