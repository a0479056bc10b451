#include "lumivane/service/records.hpp"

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
