/*
 * Converts profile, camera vendor and camera model records to and from JSON. Most types use a
 * table of key and member pairs that serves both directions, while the common ProfileInfo is read
 * key by key because some of its keys are required and others optional. Derived records hand their
 * shared fields to the network base functions first and then add their own. File sizes go through
 * a reader of their own that accepts only whole byte counts.
 */
#include "lumivane/profiles/profile_info.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace lumivane::network {

namespace {
using common::profile::JsonMember;
using P = ProfileInfoProtocol;
// Reading and writing share this table, so a member added here is covered both ways. file_size
// names its own reader for the stricter range check.
constexpr std::tuple kMembers{
    JsonMember{"id", &P::id},
    JsonMember{"url", &P::url},
    JsonMember{"file_size", &P::file_size, common::profile::read_file_size},
    JsonMember{"revision", &P::revision},
    JsonMember{"updated_at", &P::updated_at},
    JsonMember{"local_path", &P::local_path},
    JsonMember{"caption", &P::caption},
    JsonMember{"description", &P::description},
    JsonMember{"author", &P::author},
    JsonMember{"maintainer", &P::maintainer},
    JsonMember{"tags", &P::tags},
    JsonMember{"is_published", &P::is_published},
    JsonMember{"is_photo_enabled", &P::is_photo_enabled},
    JsonMember{"is_video_enabled", &P::is_video_enabled},
};
}  // namespace

void from_json(const nlohmann::json& json, ProfileInfoProtocol& info) {
  common::profile::read_members(json, info, kMembers);
}

void to_json(nlohmann::json& json, const ProfileInfoProtocol& info) {
  // Discards whatever json held before, so a derived type has to call this first and add its own
  // keys afterwards.
  json = nlohmann::json::object();
  common::profile::write_members(json, info, kMembers);
}

}  // namespace lumivane::network

namespace lumivane::common::profile {

// Accepts whole numbers from 0 to 2^63 - 1, including ones written as floating point: 1024 and
// 1024.0 both give 1024. -1 and 1.5 throw out_of_range, and the string "1024" throws the library's
// type error. A rejected value leaves size unchanged.
void read_file_size(const nlohmann::json& value, std::uint64_t& size) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= kLargest) {
    size = value.get<std::uint64_t>();
    return;
  }
  // Handles values held as signed integers. The JSON library also counts unsigned values as
  // integers, but one above the limit turns negative in this conversion, as 2^63 becomes -2^63,
  // and so falls through to the throw.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    size = static_cast<std::uint64_t>(value.get<std::int64_t>());
    return;
  }
  // Below 2^63 every double that is a whole number converts exactly.
  if (value.is_number_float()) {
    const double bytes = value.get<double>();
    // The bound is 2^63 itself with a strict comparison, because 2^63 - 1 has no exact double and
    // would round up to it. NaN fails the first comparison and infinity the second, so neither
    // reaches the cast.
    if (bytes >= 0.0 && bytes < 9223372036854775808.0 && bytes == std::floor(bytes)) {
      size = static_cast<std::uint64_t>(bytes);
      return;
    }
  }
  if (!value.is_number()) {
    value.get_to(size);  // the JSON library's type error
    return;
  }
  throw std::out_of_range("file_size " + value.dump() + " is not a size in bytes");
}

ProfileInfo::ProfileInfo(const nlohmann::json& json) { from_json(json, *this); }

// Copies by writing to JSON and reading back, so a field survives only if both to_json and
// from_json handle it, and to_json has to write each key that from_json requires.
ProfileInfo ProfileInfo::clone() const {
  nlohmann::json json;
  to_json(json, *this);
  ProfileInfo copy;
  from_json(json, copy);
  return copy;
}

// Keys read with at() are required and throw when absent. Fields are assigned as reading proceeds,
// so a throw leaves info partly filled.
void from_json(const nlohmann::json& json, ProfileInfo& info) {
  json.at("id").get_to(info.id);
  json.at("author").get_to(info.author);
  json.at("caption").get_to(info.caption);
  json.at("maintainer").get_to(info.maintainer);
  json.at("revision").get_to(info.revision);
  json.at("url").get_to(info.url);
  read_file_size(json.at("file_size"), info.file_size);
  read_if_present(json, "download_count", info.download_count);
  // exports may be absent, but once present it must hold both count and files.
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
    // An absent path empties the field, so a record that is being reused does not keep the path of
    // an earlier file.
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
  // Comes first because the base function replaces json with a new object; keys set earlier would
  // be lost.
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

using common::profile::JsonMember;
using common::profile::read_members;
using common::profile::write_members;

namespace {
// Only the keys a camera profile adds; the shared ones come from the network base table.
constexpr std::tuple kProfileMembers{
    JsonMember{"vendor_id", &ProfileInfo::vendor_id},
    JsonMember{"model_id", &ProfileInfo::model_id},
    JsonMember{"format_id", &ProfileInfo::format_id},
};
constexpr std::tuple kVendorMembers{
    JsonMember{"id", &Vendor::id},
    JsonMember{"name", &Vendor::name},
    JsonMember{"caption", &Vendor::caption},
    JsonMember{"description", &Vendor::description},
};
constexpr std::tuple kModelMembers{
    JsonMember{"id", &Model::id},
    JsonMember{"name", &Model::name},
    JsonMember{"caption", &Model::caption},
    JsonMember{"description", &Model::description},
    JsonMember{"formats", &Model::formats},
    JsonMember{"vendor_id", &Model::vendor_id},
};
}  // namespace

void from_json(const nlohmann::json& json, ProfileInfo& info) {
  network::from_json(json, static_cast<network::ProfileInfoProtocol&>(info));
  read_members(json, info, kProfileMembers);
}

void to_json(nlohmann::json& json, const ProfileInfo& info) {
  // The base call resets json, so the camera keys have to be written after it.
  network::to_json(json, static_cast<const network::ProfileInfoProtocol&>(info));
  write_members(json, info, kProfileMembers);
}

Vendor vendor_from_json(const nlohmann::json& json) {
  Vendor vendor;
  from_json(json, vendor);
  return vendor;
}

void from_json(const nlohmann::json& json, Vendor& vendor) { read_members(json, vendor, kVendorMembers); }

void to_json(nlohmann::json& json, const Vendor& vendor) {
  json = nlohmann::json::object();
  write_members(json, vendor, kVendorMembers);
}

Model model_from_json(const nlohmann::json& json) {
  Model model;
  from_json(json, model);
  return model;
}

void from_json(const nlohmann::json& json, Model& model) { read_members(json, model, kModelMembers); }

void to_json(nlohmann::json& json, const Model& model) {
  // Starts from an empty object, so keys left in json by the caller do not reach the output.
  json = nlohmann::json::object();
  write_members(json, model, kModelMembers);
}

}  // namespace lumivane::camera
