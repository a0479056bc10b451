#include "lumivane/service/records.hpp"

namespace lumivane::network {

namespace {
template <typename T>
void read(const nlohmann::json& json, const char* key, T& field) {
  if (json.is_object() && json.contains(key)) json.at(key).get_to(field);
}
}  // namespace

void from_json(const nlohmann::json& json, ProfileInfoProtocol& info) {
  read(json, "id", info.id);
  read(json, "url", info.url);
  read(json, "file_size", info.file_size);
  read(json, "revision", info.revision);
  read(json, "updated_at", info.updated_at);
  read(json, "local_path", info.local_path);
  read(json, "caption", info.caption);
  read(json, "description", info.description);
  read(json, "author", info.author);
  read(json, "maintainer", info.maintainer);
  read(json, "tags", info.tags);
  read(json, "is_published", info.is_published);
  read(json, "is_photo_enabled", info.is_photo_enabled);
  read(json, "is_video_enabled", info.is_video_enabled);
}

void to_json(nlohmann::json& json, const ProfileInfoProtocol& info) {
  json = nlohmann::json::object();
  common::profile::write_shared_fields(json, info);
}

}  // namespace lumivane::network

namespace lumivane::camera {

namespace {
template <typename T>
void read(const nlohmann::json& json, const char* key, T& field) {
  if (json.is_object() && json.contains(key)) json.at(key).get_to(field);
}

/// An array's elements, an object's member values, nothing for null, else the value itself.
template <typename T>
void append_elements(const nlohmann::json& list, std::vector<T>& out) {
  if (list.is_null()) return;
  if (list.is_array() || list.is_object()) {
    for (const auto& element : list) out.push_back(element.template get<T>());
  } else {
    out.push_back(list.template get<T>());
  }
}
}  // namespace

void from_json(const nlohmann::json& json, Format& format) {
  read(json, "id", format.id);
  read(json, "revision", format.revision);
  read(json, "vendor_id", format.vendor_id);
  read(json, "types", format.types);
  read(json, "name", format.name);
  read(json, "description", format.description);
}

void to_json(nlohmann::json& json, const Format& format) {
  json = nlohmann::json::object();
  json["id"] = format.id;
  json["revision"] = format.revision;
  json["vendor_id"] = format.vendor_id;
  json["types"] = format.types;
  json["name"] = format.name;
  json["description"] = format.description;
}

References references_from_json(const nlohmann::json& result) {
  References references;
  if (!result.is_object()) return references;
  if (result.contains("camera_formats")) append_elements(result["camera_formats"], references.formats);
  if (result.contains("camera_models")) append_elements(result["camera_models"], references.models);
  if (result.contains("camera_vendors")) append_elements(result["camera_vendors"], references.vendors);
  return references;
}

}  // namespace lumivane::camera
