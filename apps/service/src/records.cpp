/*
 * Adds the signature to a download address and takes it off again, and reads the camera reference
 * lists from a service reply. Formats are read and written through one table of members, so both
 * directions use the same JSON names. Reference lists may come as arrays, objects or single values
 * and end up as plain vectors.
 */
#include "lumivane/service/records.hpp"

#include <algorithm>

namespace lumivane::network {

// An address that already has a query is continued with '&', another gets '?'. The values go in
// unescaped.
std::string signed_url(const std::string& url, const std::string& cuid, const std::string& signature) {
  const char separator = url.find('?') == std::string::npos ? '?' : '&';
  return url + separator + "cuid=" + cuid + "&signature=" + signature;
}

std::string without_signature(const std::string& url) {
  const auto query_start = url.find('?');
  if (query_start == std::string::npos) return url;
  const auto fragment_start = url.find('#', query_start);
  // Without a fragment the count is huge and substr stops at the end of the address.
  const std::string query = url.substr(query_start + 1, fragment_start - query_start - 1);
  std::string kept;
  for (std::size_t begin = 0; begin <= query.size();) {
    // For the last member find gives npos, which min turns into the size; begin then passes the
    // size and the loop ends.
    const auto end = std::min(query.find('&', begin), query.size());
    const std::string member = query.substr(begin, end - begin);
    const std::string name = member.substr(0, member.find('='));
    if (!member.empty() && name != "cuid" && name != "signature") kept += (kept.empty() ? "" : "&") + member;
    begin = end + 1;
  }
  const std::string fragment = fragment_start == std::string::npos ? "" : url.substr(fragment_start);
  return url.substr(0, query_start) + (kept.empty() ? "" : "?" + kept) + fragment;
}

}  // namespace lumivane::network

namespace lumivane::camera {


namespace {
using common::profile::JsonMember;
constexpr std::tuple kFormatMembers{
    JsonMember{"id", &Format::id},
    JsonMember{"revision", &Format::revision},
    JsonMember{"vendor_id", &Format::vendor_id},
    JsonMember{"types", &Format::types},
    JsonMember{"name", &Format::name},
    JsonMember{"description", &Format::description},
};

/// An array's elements, an object's member values, nothing for null, else the value itself.
template <typename T>
void append_elements(const nlohmann::json& list, std::vector<T>& out) {
  // An element of the wrong type makes get throw, and the exception leaves references_from_json
  // without a partial result.
  if (list.is_null()) return;
  if (list.is_array() || list.is_object()) {
    for (const auto& element : list) out.push_back(element.template get<T>());
  } else {
    out.push_back(list.template get<T>());
  }
}
}  // namespace

void from_json(const nlohmann::json& json, Format& format) {
  common::profile::read_members(json, format, kFormatMembers);
}

void to_json(nlohmann::json& json, const Format& format) {
  json = nlohmann::json::object();
  common::profile::write_members(json, format, kFormatMembers);
}

References references_from_json(const nlohmann::json& result) {
  References references;
  if (!result.is_object()) return references;
  // The contains test is required: operator[] on a const object must not be given a missing key.
  if (result.contains("camera_formats")) append_elements(result["camera_formats"], references.formats);
  if (result.contains("camera_models")) append_elements(result["camera_models"], references.models);
  if (result.contains("camera_vendors")) append_elements(result["camera_vendors"], references.vendors);
  return references;
}

}  // namespace lumivane::camera
