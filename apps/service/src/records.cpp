#include "lumivane/service/records.hpp"

namespace lumivane::network {

using common::profile::read_if_present;

void from_json(const nlohmann::json& json, ProfileInfoProtocol& info) {
  read_if_present(json, "id", info.id);
  read_if_present(json, "url", info.url);
  read_if_present(json, "file_size", info.file_size);
  read_if_present(json, "revision", info.revision);
  read_if_present(json, "updated_at", info.updated_at);
  read_if_present(json, "local_path", info.local_path);
  read_if_present(json, "caption", info.caption);
  read_if_present(json, "description", info.description);
  read_if_present(json, "author", info.author);
  read_if_present(json, "maintainer", info.maintainer);
  read_if_present(json, "tags", info.tags);
  read_if_present(json, "is_published", info.is_published);
  read_if_present(json, "is_photo_enabled", info.is_photo_enabled);
  read_if_present(json, "is_video_enabled", info.is_video_enabled);
}

void to_json(nlohmann::json& json, const ProfileInfoProtocol& info) {
  json = nlohmann::json::object();
  common::profile::write_shared_fields(json, info);
}

}  // namespace lumivane::network

namespace lumivane::camera {

using common::profile::read_if_present;

namespace {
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
  read_if_present(json, "id", format.id);
  read_if_present(json, "revision", format.revision);
  read_if_present(json, "vendor_id", format.vendor_id);
  read_if_present(json, "types", format.types);
  read_if_present(json, "name", format.name);
  read_if_present(json, "description", format.description);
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
