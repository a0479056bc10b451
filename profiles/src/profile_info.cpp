#include "lumivane/profiles/profile_info.hpp"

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
  json["id"] = info.id;
  json["url"] = info.url;
  json["file_size"] = info.file_size;
  json["revision"] = info.revision;
  json["updated_at"] = info.updated_at;
  json["local_path"] = info.local_path;
  json["caption"] = info.caption;
  json["description"] = info.description;
  json["author"] = info.author;
  json["maintainer"] = info.maintainer;
  json["tags"] = info.tags;
  json["is_published"] = info.is_published;
  json["is_photo_enabled"] = info.is_photo_enabled;
  json["is_video_enabled"] = info.is_video_enabled;
}

}  // namespace lumivane::network

namespace lumivane::common::profile {

ProfileInfo::ProfileInfo(const nlohmann::json& json) { from_json(json, *this); }

ProfileInfo ProfileInfo::clone() const {
  nlohmann::json json;
  to_json(json, *this);
  ProfileInfo copy;
  from_json(json, copy);
  return copy;
}

void from_json(const nlohmann::json& json, ProfileInfo& info) {
  json.at("id").get_to(info.id);
  json.at("author").get_to(info.author);
  json.at("caption").get_to(info.caption);
  json.at("maintainer").get_to(info.maintainer);
  json.at("revision").get_to(info.revision);
  json.at("url").get_to(info.url);
  json.at("file_size").get_to(info.file_size);
  read_if_present(json, "download_count", info.download_count);
  if (json.contains("exports")) {
    const nlohmann::json& exports = json.at("exports");
    exports.at("count").get_to(info.exports.count);
    exports.at("files").get_to(info.exports.files);
  }
  read_if_present(json, "updated_at", info.updated_at);
  json.at("datetime").get_to(info.datetime);
  read_if_present(json, "description", info.description);
  read_if_present(json, "tags", info.tags);
  if (json.contains("local_path")) {
    json.at("local_path").get_to(info.local_path);
  } else {
    info.local_path.clear();
  }
  read_if_present(json, "is_published", info.is_published);
  read_if_present(json, "is_photo_enabled", info.is_photo_enabled);
  read_if_present(json, "is_video_enabled", info.is_video_enabled);
  read_if_present(json, "ISO_index", info.ISO_index);
  read_if_present(json, "expand_mode", info.expand_mode);
  read_if_present(json, "expand_impact", info.expand_impact);
  read_if_present(json, "color_type", info.color_type);
  read_if_present(json, "film_type", info.film_type);
}

void to_json(nlohmann::json& json, const ProfileInfo& info) {
  network::to_json(json, static_cast<const network::ProfileInfoProtocol&>(info));
  json["download_count"] = info.download_count;
  json["datetime"] = info.datetime;
  json["ISO_index"] = info.ISO_index;
  json["expand_mode"] = info.expand_mode;
  json["expand_impact"] = static_cast<double>(info.expand_impact);
  json["color_type"] = info.color_type;
  json["film_type"] = info.film_type;
  json["exports"] = {{"count", info.exports.count}, {"files", info.exports.files}};
}

}  // namespace lumivane::common::profile

namespace lumivane::camera {

using common::profile::read_if_present;

void from_json(const nlohmann::json& json, ProfileInfo& info) {
  network::from_json(json, static_cast<network::ProfileInfoProtocol&>(info));
  read_if_present(json, "vendor_id", info.vendor_id);
  read_if_present(json, "model_id", info.model_id);
  read_if_present(json, "format_id", info.format_id);
}

void to_json(nlohmann::json& json, const ProfileInfo& info) {
  network::to_json(json, static_cast<const network::ProfileInfoProtocol&>(info));
  json["vendor_id"] = info.vendor_id;
  json["model_id"] = info.model_id;
  json["format_id"] = info.format_id;
}

Vendor vendor_from_json(const nlohmann::json& json) {
  Vendor vendor;
  from_json(json, vendor);
  return vendor;
}

void from_json(const nlohmann::json& json, Vendor& vendor) {
  read_if_present(json, "id", vendor.id);
  read_if_present(json, "name", vendor.name);
  read_if_present(json, "caption", vendor.caption);
  read_if_present(json, "description", vendor.description);
}

void to_json(nlohmann::json& json, const Vendor& vendor) {
  json = {{"id", vendor.id}, {"name", vendor.name}, {"caption", vendor.caption}, {"description", vendor.description}};
}

Model model_from_json(const nlohmann::json& json) {
  Model model;
  from_json(json, model);
  return model;
}

void from_json(const nlohmann::json& json, Model& model) {
  read_if_present(json, "id", model.id);
  read_if_present(json, "name", model.name);
  read_if_present(json, "caption", model.caption);
  read_if_present(json, "description", model.description);
  read_if_present(json, "formats", model.formats);
  read_if_present(json, "vendor_id", model.vendor_id);
}

void to_json(nlohmann::json& json, const Model& model) {
  json = {{"id", model.id},           {"name", model.name},       {"caption", model.caption},
          {"description", model.description}, {"formats", model.formats}, {"vendor_id", model.vendor_id}};
}

}  // namespace lumivane::camera
