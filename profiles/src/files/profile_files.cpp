#include "lumivane/profiles/profile_files.hpp"

#include <exiv2/xmp_exiv2.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "files/file_util.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/nesting.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/profiles/base64.hpp"

namespace lumivane {

namespace {

using profiles::detail::join_folder;
using profiles::detail::read_file;
using profiles::detail::write_file_replacing;

const std::string kClutListArrayKey = std::string(kClutListPrefix) + "clutList";

std::unique_ptr<Exiv2::Value> clone_value(const Exiv2::Value& value) {
  return std::unique_ptr<Exiv2::Value>(value.clone().release());
}

/// Exiv2's XMP toolkit keeps process-wide state: parses are serialised, the toolkit is initialised
/// by the first one and terminated when the module unloads or the program ends, under the same lock,
/// so no termination can overlap a parse. A host that unloads and loads the plug-in again gets the
/// toolkit's state back each time.
class XmpToolkit {
 public:
  static XmpToolkit& instance() {
    static XmpToolkit toolkit;
    return toolkit;
  }
  ~XmpToolkit() {
    std::lock_guard lock(mutex_);
    if (initialised_) Exiv2::XmpParser::terminate();
  }
  /// Holds the toolkit, initialised, for one parse.
  [[nodiscard]] std::unique_lock<std::mutex> hold() {
    std::unique_lock lock(mutex_);
    if (!initialised_) initialised_ = Exiv2::XmpParser::initialize();
    return lock;
  }

 private:
  XmpToolkit() = default;
  std::mutex mutex_;
  bool initialised_ = false;
};

/// A profile packet holds some 45 elements and 25 entries (about 20 attributes and up to three
/// LUTs). These caps leave room for a hundred times that and keep what a damaged or hostile file
/// makes the reader build to a few megabytes: 200,000 list items cost over a gigabyte.
constexpr std::size_t kMaxPacketElements = 4096;
constexpr std::size_t kMaxPacketEntries = 1024;

struct PacketShape {
  std::size_t depth = 0;     // deepest element nesting
  std::size_t elements = 0;  // start tags
};

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

/// The element structure of XML text; comments, processing instructions, CDATA sections and
/// declarations do not count. Scanned before the XMP toolkit, whose reader recurses per level.
PacketShape packet_shape(std::string_view xml) {
  PacketShape shape;
  std::size_t depth = 0;
  std::size_t at = 0;
  const auto skip_past = [&](std::string_view end) {
    const std::size_t found = xml.find(end, at);
    at = found == std::string_view::npos ? xml.size() : found + end.size();
  };
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    if (starts_with_at(xml, at, "<!--")) {
      skip_past("-->");
    } else if (starts_with_at(xml, at, "<![CDATA[")) {
      skip_past("]]>");
    } else if (starts_with_at(xml, at, "<?")) {
      skip_past("?>");
    } else if (starts_with_at(xml, at, "<!")) {
      int brackets = 0;  // a declaration's internal subset may hold '>'
      for (++at; at < xml.size() && !(xml[at] == '>' && brackets == 0); ++at) {
        if (xml[at] == '[') ++brackets;
        if (xml[at] == ']') --brackets;
      }
    } else if (starts_with_at(xml, at, "</")) {
      if (depth > 0) --depth;
      skip_past(">");
    } else {
      char quote = 0;  // attribute values may hold '>'
      std::size_t end = at + 1;
      for (; end < xml.size(); ++end) {
        const char c = xml[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      ++shape.elements;
      if (++depth > shape.depth) shape.depth = depth;
      if (end < xml.size() && xml[end - 1] == '/') --depth;
      at = end;
    }
  }
  return shape;
}

bool is_array(const Exiv2::Value& value) {
  const Exiv2::TypeId type = value.typeId();
  return type == Exiv2::xmpSeq || type == Exiv2::xmpBag || type == Exiv2::xmpAlt;
}

/// Entries of the parsed packet, counting every item of an array value.
std::size_t entry_count(const Exiv2::XmpData& data) {
  std::size_t count = 0;
  for (const Exiv2::Xmpdatum& datum : data) {
    const Exiv2::Value& value = datum.value();
    count += is_array(value) ? static_cast<std::size_t>(std::max(value.count(), 1L)) : 1;
  }
  return count;
}

bool parse_packet(const std::string& packet, Exiv2::XmpData& data) {
  const PacketShape shape = packet_shape(packet);
  if (shape.depth > kMaxNesting || shape.elements > kMaxPacketElements) {
    LUMIVANE_LOG("profile files: packet refused: %zu levels, %zu elements", shape.depth, shape.elements);
    return false;
  }
  const auto toolkit = XmpToolkit::instance().hold();
  try {
    if (Exiv2::XmpParser::decode(data, packet) != 0) return false;
  } catch (const std::exception& e) {
    LUMIVANE_LOG("profile files: XMP parse failed: %s", e.what());
    return false;
  }
  if (entry_count(data) > kMaxPacketEntries) {
    LUMIVANE_LOG("profile files: packet refused: more than %zu entries", kMaxPacketEntries);
    data.clear();
    return false;
  }
  return true;
}

/// The payload list of a packet as Exiv2 delivers it: either numbered entries or one array
/// value whose items are the payloads (Exiv2 0.27 returns a Seq of plain text that way).
/// Calls `payload(n, text)` for each list item n (from 1) in packet order, and `other` for
/// every entry that is no list item.
template <typename OnItem, typename OnOther>
void walk_entries(const Exiv2::XmpData& data, OnItem&& item, OnOther&& other) {
  for (const Exiv2::Xmpdatum& datum : data) {
    const std::string key = datum.key();
    const Exiv2::Value& value = datum.value();
    if (key == kClutListArrayKey && is_array(value)) {
      for (long i = 0; i < value.count(); ++i) item(static_cast<int>(i + 1), value.toString(i));
      continue;
    }
    bool numbered = false;
    if (key.size() > kClutListArrayKey.size() && key.compare(0, kClutListArrayKey.size(), kClutListArrayKey) == 0 &&
        key[kClutListArrayKey.size()] == '[' && key.back() == ']') {
      const std::string digits = key.substr(kClutListArrayKey.size() + 1, key.size() - kClutListArrayKey.size() - 2);
      if (!digits.empty() && digits.size() < 9 && digits.find_first_not_of("0123456789") == std::string::npos) {
        item(std::stoi(digits), value.toString());
        numbered = true;
      }
    }
    if (!numbered) other(key, value);
  }
}

nlohmann::json meta_json(const XmpMeta& meta) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& [key, value] : meta.entries()) {
    entries.push_back({{"key", key}, {"type_id", static_cast<int>(value->typeId())}, {"value", value->toString()}});
  }
  return entries;
}

void read_meta_json(const nlohmann::json& entries, XmpMeta& meta) {
  if (entries.size() > kMaxPacketEntries) throw std::length_error("the cached attributes are too many");
  for (const nlohmann::json& entry : entries) {
    const Exiv2::XmpTextValue value(entry.at("value").get<std::string>());
    meta.set(entry.at("key").get<std::string>(), value);
  }
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

/// The cache meta JSON from the start of the file, or nothing when there is none.
std::optional<nlohmann::json> read_cache_meta(const std::string& meta_path) {
  auto text = read_file(meta_path);
  if (!text) return std::nullopt;
  return parse_json(*text, /*leading_value_only=*/true);
}

std::optional<Bytes> read_bytes(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::nullopt;
  return Bytes(content->begin(), content->end());
}

bool cache_usable(const std::string& cache_dir) {
  return platform::is_accessible(cache_dir, platform::kFileReadWrite);
}

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

/// The profile file as a cache is made from it: a file replaced or rewritten since no longer
/// matches (its size, node or change time differ). Null when the file cannot be examined.
nlohmann::json source_stamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return nullptr;
  return {{"changed", nanoseconds(info.st_ctim)},
          {"modified", nanoseconds(info.st_mtim)},
          {"node", static_cast<std::uint64_t>(info.st_ino)},
          {"size", static_cast<std::int64_t>(info.st_size)}};
}

std::uint64_t payload_hash(const Bytes& payload) {
  return fnv1a_64(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

/// Writes the payload files first and the meta file last. The meta file vouches for the
/// payloads by their hashes and for the profile file by its stamp, so a set that a killed or
/// concurrent writer left half replaced, or one made from an older profile file, is never taken
/// for a whole and current one.
void write_cache_set(const std::string& base, nlohmann::json meta, std::span<const Bytes> payloads,
                     const std::function<std::string(std::size_t)>& payload_name, const nlohmann::json& stamp) {
  nlohmann::json hashes = nlohmann::json::array();
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    write_file_replacing(base + payload_name(i), as_text(payloads[i]));
    hashes.push_back(payload_hash(payloads[i]));
  }
  meta["payload_hashes"] = std::move(hashes);
  meta["source"] = stamp;
  write_file_replacing(base + ".meta", meta.dump());
}

/// Whether the payloads read back are those the meta file was written with, from the profile
/// file as it is now. A cache whose profile file is gone still serves.
bool cache_is_current(const nlohmann::json& meta, const std::string& path, std::span<const Bytes> payloads) {
  const auto hashes = meta.find("payload_hashes");
  if (hashes == meta.end() || !hashes->is_array() || hashes->size() != payloads.size()) return false;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const nlohmann::json& hash = (*hashes)[i];
    if (!hash.is_number_unsigned() || hash.get<std::uint64_t>() != payload_hash(payloads[i])) return false;
  }
  const nlohmann::json now = source_stamp(path);
  if (now.is_null()) return true;
  const auto stamp = meta.find("source");
  return stamp != meta.end() && *stamp == now;
}

}  // namespace

XmpMeta::XmpMeta(const XmpMeta& other) {
  for (const auto& [key, value] : other.values_) values_.emplace(key, clone_value(*value));
}

XmpMeta& XmpMeta::operator=(const XmpMeta& other) {
  if (this != &other) {
    XmpMeta copy(other);
    values_ = std::move(copy.values_);
  }
  return *this;
}

void XmpMeta::set(const std::string& key, const Exiv2::Value& value) { values_[key] = clone_value(value); }

const Exiv2::Value* XmpMeta::find(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : it->second.get();
}

std::string XmpMeta::text(const std::string& key) const {
  const Exiv2::Value* value = find(key);
  return value ? value->toString() : std::string();
}

std::string clut_list_key(int n) { return kClutListArrayKey + "[" + std::to_string(n) + "]"; }

std::string clut_cache_base(const std::string& path, const std::string& cache_dir) {
  return join_folder(cache_dir, "clut_" + std::to_string(fnv1a_64(path)));
}

std::string mlut_cache_base(const std::string& path, const std::string& cache_dir) {
  return join_folder(cache_dir, "mlut_" + std::to_string(fnv1a_64(path)));
}

namespace {

expected<ClutProfileData> import_clut(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                      const nlohmann::json& stamp) {
  Exiv2::XmpData data;
  if (!parse_packet(packet, data)) {
    return make_unexpected(kParseFailed, error_format("clut xmp file %s could not be parsed", path.c_str()));
  }
  ClutProfileData result{path, cache_dir, {}, {}};
  walk_entries(
      data,
      [&](int n, const std::string& text) {
        if (n == 1) {
          base64_decode(text, result.payload);
        } else {
          result.meta.set(clut_list_key(n), Exiv2::XmpTextValue(text));
        }
      },
      [&](const std::string& key, const Exiv2::Value& value) { result.meta.set(key, value); });

  if (!cache_dir.empty()) {
    try {
      write_cache_set(clut_cache_base(path, cache_dir), {{"meta", meta_json(result.meta)}},
                      std::span<const Bytes>(&result.payload, 1), [](std::size_t) { return std::string(".clut"); },
                      stamp);
    } catch (const std::exception& e) {
      return make_unexpected(exception_error(e, kNotFound));
    }
  }
  return result;
}

}  // namespace

expected<ClutProfileData> import_clut_xmp(const std::string& packet, const std::string& path, const std::string& cache_dir) {
  return import_clut(packet, path, cache_dir, source_stamp(path));
}

expected<ClutProfileData> load_clut_cache(const std::string& path, const std::string& cache_dir, bool force_import) {
  if (!force_import && cache_usable(cache_dir)) {
    const std::string base = clut_cache_base(path, cache_dir);
    try {
      if (platform::is_accessible(base + ".meta", platform::kFileReadable)) {
        ClutProfileData cached{path, cache_dir, {}, {}};
        auto json = read_cache_meta(base + ".meta");
        if (json) {
          cached.payload = read_bytes(base + ".clut").value_or(Bytes{});
          read_meta_json(json->at("meta"), cached.meta);
          if (!cached.payload.empty() && cache_is_current(*json, path, std::span<const Bytes>(&cached.payload, 1))) {
            return cached;
          }
        }
      }
    } catch (const std::exception& e) {
      // A damaged cache pair is never trusted: the profile file is imported again.
      LUMIVANE_LOG("load_clut_cache: damaged cache of %s: %s", path.c_str(), e.what());
    }
  }
  // Stamped before it is read: a file replaced in between leaves a stamp that no longer matches.
  const nlohmann::json stamp = source_stamp(path);
  auto packet = read_file(path);
  if (!packet) {
    return make_unexpected(kNotFound, error_format("clut xmp file %s could not be opened or found", path.c_str()));
  }
  return import_clut(*packet, path, cache_dir, stamp);
}

namespace {

expected<MlutProfileData> import_mlut(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                      bool with_payloads, const nlohmann::json& stamp) {
  Exiv2::XmpData data;
  if (!parse_packet(packet, data)) {
    return make_unexpected(kParseFailed, error_format("mlut xmp file %s could not be parsed", path.c_str()));
  }
  MlutProfileData result{path, cache_dir, {}, {}};
  walk_entries(
      data,
      [&](int n, const std::string& text) {
        if (with_payloads && n >= 1 && n <= static_cast<int>(kMaxMlutPayloads)) {
          Bytes payload;
          base64_decode(text, payload);
          result.payloads.push_back(std::move(payload));
        } else {
          result.meta.set(clut_list_key(n), Exiv2::XmpTextValue(text));
        }
      },
      [&](const std::string& key, const Exiv2::Value& value) { result.meta.set(key, value); });

  if (!cache_dir.empty()) {
    try {
      write_cache_set(mlut_cache_base(path, cache_dir),
                      {{"lut_count", result.payloads.size()}, {"meta", meta_json(result.meta)}}, result.payloads,
                      [](std::size_t i) { return ".clut" + std::to_string(i); }, stamp);
    } catch (const std::exception& e) {
      return make_unexpected(exception_error(e, kNotFound));
    }
  }
  return result;
}

}  // namespace

expected<MlutProfileData> import_mlut_xmp(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                          bool with_payloads) {
  return import_mlut(packet, path, cache_dir, with_payloads, source_stamp(path));
}

expected<MlutProfileData> load_mlut_cache(const std::string& path, const std::string& cache_dir, bool force_import,
                                          bool with_payloads) {
  if (!force_import && cache_usable(cache_dir)) {
    const std::string base = mlut_cache_base(path, cache_dir);
    try {
      auto json = read_cache_meta(base + ".meta");
      if (json) {
        const std::uint64_t lut_count = json->at("lut_count").get<std::uint64_t>();
        MlutProfileData cached{path, cache_dir, {}, {}};
        bool complete = lut_count >= 1 && lut_count <= kMaxMlutPayloads;
        for (std::uint64_t i = 0; complete && i < lut_count; ++i) {
          auto payload = read_bytes(base + ".clut" + std::to_string(i));
          complete = payload.has_value();
          if (payload) cached.payloads.push_back(std::move(*payload));
        }
        if (complete && cache_is_current(*json, path, cached.payloads)) {
          read_meta_json(json->at("meta"), cached.meta);
          return cached;
        }
        LUMIVANE_LOG("load_mlut_cache: incomplete or outdated cache of %s", path.c_str());
      }
    } catch (const std::exception& e) {
      LUMIVANE_LOG("load_mlut_cache: damaged cache of %s: %s", path.c_str(), e.what());
    }
  }
  const nlohmann::json stamp = source_stamp(path);
  auto packet = read_file(path);
  if (!packet) {
    return make_unexpected(kNotFound, error_format("mlut xmp file %s could not be opened or found", path.c_str()));
  }
  return import_mlut(*packet, path, cache_dir, with_payloads, stamp);
}

expected<MlutProfileData> read_mlut_attributes(const std::string& path) { return load_mlut_cache(path, "", false, false); }

int mlut_expand_blending_mode(const MlutProfileData& data) {
  const Exiv2::Value* value = data.meta.find(std::string(kMlutAttributePrefix) + "nsexpandBlendingMode");
  return value ? static_cast<int>(value->toLong()) : 0;
}

float mlut_expand_impact(const MlutProfileData& data) {
  const Exiv2::Value* value = data.meta.find(std::string(kMlutAttributePrefix) + "nsexpandImpact");
  return value ? value->toFloat() : 1.0f;
}

}  // namespace lumivane
