#include "lumivane/profiles/profile_files.hpp"

#include <exiv2/xmp_exiv2.hpp>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "files/file_util.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"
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

/// Exiv2's XMP toolkit keeps process-wide state: parses are serialised, and the toolkit is
/// initialised once and never terminated, so no termination can overlap a parse.
std::mutex& xmp_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool parse_packet(const std::string& packet, Exiv2::XmpData& data) {
  std::lock_guard lock(xmp_mutex());
  static const bool initialised = Exiv2::XmpParser::initialize();
  (void)initialised;
  try {
    return Exiv2::XmpParser::decode(data, packet) == 0;
  } catch (const std::exception& e) {
    LUMIVANE_LOG("profile files: XMP parse failed: %s", e.what());
    return false;
  }
}

bool is_array(const Exiv2::Value& value) {
  const Exiv2::TypeId type = value.typeId();
  return type == Exiv2::xmpSeq || type == Exiv2::xmpBag || type == Exiv2::xmpAlt;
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
  for (const nlohmann::json& entry : entries) {
    const Exiv2::XmpTextValue value(entry.at("value").get<std::string>());
    meta.set(entry.at("key").get<std::string>(), value);
  }
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

/// The cache meta JSON from the start of the file, or nothing when there is none.
std::optional<nlohmann::json> read_cache_meta(const std::string& meta_path) {
  std::ifstream stream(meta_path, std::ios::binary);
  if (!stream.is_open()) return std::nullopt;
  nlohmann::json json;
  stream >> json;  // only the leading JSON value counts
  return json;
}

std::optional<Bytes> read_bytes(const std::string& path) {
  auto content = read_file(path);
  if (!content) return std::nullopt;
  return Bytes(content->begin(), content->end());
}

bool cache_usable(const std::string& cache_dir) {
  return !cache_dir.empty() && !platform::check_file_access(cache_dir, platform::kFileReadWrite);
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

expected<ClutProfileData> import_clut_xmp(const std::string& packet, const std::string& path, const std::string& cache_dir) {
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
      const std::string base = clut_cache_base(path, cache_dir);
      const std::string meta = nlohmann::json{{"meta", meta_json(result.meta)}}.dump();
      write_file_replacing(base + ".clut", as_text(result.payload));
      write_file_replacing(base + ".meta", meta);
    } catch (const std::exception& e) {
      return make_unexpected(kNotFound, e.what());
    }
  }
  return result;
}

expected<ClutProfileData> load_clut_cache(const std::string& path, const std::string& cache_dir, bool force_import) {
  if (!force_import && cache_usable(cache_dir)) {
    const std::string base = clut_cache_base(path, cache_dir);
    try {
      if (!platform::check_file_access(base + ".meta", platform::kFileReadable)) {
        ClutProfileData cached{path, cache_dir, {}, {}};
        auto json = read_cache_meta(base + ".meta");
        if (json) {
          cached.payload = read_bytes(base + ".clut").value_or(Bytes{});
          read_meta_json(json->at("meta"), cached.meta);
          if (!cached.payload.empty()) return cached;
        }
      }
    } catch (const std::exception& e) {
      // A damaged cache pair is never trusted: the profile file is imported again.
      LUMIVANE_LOG("load_clut_cache: damaged cache of %s: %s", path.c_str(), e.what());
    }
  }
  auto packet = read_file(path);
  if (!packet) {
    return make_unexpected(kNotFound, error_format("clut xmp file %s could not be opened or found", path.c_str()));
  }
  return import_clut_xmp(*packet, path, cache_dir);
}

expected<MlutProfileData> import_mlut_xmp(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                          bool with_payloads) {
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
      const std::string base = mlut_cache_base(path, cache_dir);
      const std::string meta =
          nlohmann::json{{"lut_count", result.payloads.size()}, {"meta", meta_json(result.meta)}}.dump();
      for (std::size_t i = 0; i < result.payloads.size(); ++i) {
        write_file_replacing(base + ".clut" + std::to_string(i), as_text(result.payloads[i]));
      }
      write_file_replacing(base + ".meta", meta);
    } catch (const std::exception& e) {
      return make_unexpected(kNotFound, e.what());
    }
  }
  return result;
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
        if (complete) {
          read_meta_json(json->at("meta"), cached.meta);
          return cached;
        }
        LUMIVANE_LOG("load_mlut_cache: incomplete cache of %s", path.c_str());
      }
    } catch (const std::exception& e) {
      LUMIVANE_LOG("load_mlut_cache: damaged cache of %s: %s", path.c_str(), e.what());
    }
  }
  auto packet = read_file(path);
  if (!packet) {
    return make_unexpected(kNotFound, error_format("mlut xmp file %s could not be opened or found", path.c_str()));
  }
  return import_mlut_xmp(*packet, path, cache_dir, with_payloads);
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
