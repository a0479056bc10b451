#pragma once
// The profile service's records: the camera references with their JSON forms. The common profile
// record that the lists, the update managers and the downloader pass around, ProfileInfoProtocol,
// is declared with the profile records that extend it.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/profiles/profile_info.hpp"

namespace lumivane::network {

/// The download items of a list of records: the common part of each, in order.
template <typename Record>
std::vector<ProfileInfoProtocol> protocol_items(const std::vector<Record>& records) {
  return {records.begin(), records.end()};
}

/// A download address signed for the device: the query "cuid=<cuid>&signature=<signature>" after
/// the address's own query when it has one.
std::string signed_url(const std::string& url, const std::string& cuid, const std::string& signature);
/// The address without the signing query's members ("cuid" and "signature"): what is shown in
/// messages and kept in the profile databases. Its other query members stay in their order.
std::string without_signature(const std::string& url);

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
