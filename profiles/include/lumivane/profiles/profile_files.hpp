#pragma once
// Camera (.clut) and film/print (.mlut) profile files: one XMP packet with the profile's
// attributes and its LUT payloads as Base64 text, read through a cache in a cache folder
// (".meta" JSON plus one payload file per LUT) so the packet is parsed once.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <exiv2/value.hpp>

#include "lumivane/platform/expected.hpp"

namespace lumivane {

/// Owned Exiv2 values by full Exiv2 key; copies deep-copy every value.
class XmpMeta {
 public:
  XmpMeta() = default;
  XmpMeta(const XmpMeta& other);
  XmpMeta& operator=(const XmpMeta& other);
  XmpMeta(XmpMeta&&) noexcept = default;
  XmpMeta& operator=(XmpMeta&&) noexcept = default;

  void set(const std::string& key, const Exiv2::Value& value);
  /// The value under the key, or null.
  const Exiv2::Value* find(const std::string& key) const;
  /// The value's text, or empty when the key is absent.
  std::string text(const std::string& key) const;
  std::size_t size() const noexcept { return values_.size(); }
  bool empty() const noexcept { return values_.empty(); }
  const std::map<std::string, std::unique_ptr<Exiv2::Value>>& entries() const noexcept { return values_; }

 private:
  std::map<std::string, std::unique_ptr<Exiv2::Value>> values_;
};

using Bytes = std::vector<std::uint8_t>;

struct ClutProfileData {
  std::string path;
  std::string cache_dir;  ///< empty: no cache pair
  XmpMeta meta;
  Bytes payload;
};

struct MlutProfileData {
  std::string path;
  std::string cache_dir;
  XmpMeta meta;
  std::vector<Bytes> payloads;
};

/// Key prefixes of the packets.
inline constexpr const char* kClutAttributePrefix = "Xmp.Lumivane.clutAttributes.undo[1]/rdf:";
inline constexpr const char* kMlutAttributePrefix = "Xmp.Lumivane.mlutAttributes.undo[1]/rdf:";
inline constexpr const char* kClutListPrefix = "Xmp.Lumivane.mlutClutList.undo[1]/rdf:";
/// The most payloads a .mlut file carries.
inline constexpr std::size_t kMaxMlutPayloads = 3;

/// The key of payload n (from 1): "Xmp.Lumivane.mlutClutList.undo[1]/rdf:clutList[n]".
std::string clut_list_key(int n);

/// Cache file base names: cache folder, "/", "clut_" or "mlut_", FNV-1a of the path in decimal.
std::string clut_cache_base(const std::string& path, const std::string& cache_dir);
std::string mlut_cache_base(const std::string& path, const std::string& cache_dir);

/// Parses a .clut packet; with a cache folder, writes the cache pair.
expected<ClutProfileData> import_clut_xmp(const std::string& packet, const std::string& path, const std::string& cache_dir);
/// The file's data from its cache pair, or by importing the file (which rewrites the pair).
expected<ClutProfileData> load_clut_cache(const std::string& path, const std::string& cache_dir, bool force_import);

expected<MlutProfileData> import_mlut_xmp(const std::string& packet, const std::string& path, const std::string& cache_dir,
                                          bool with_payloads);
expected<MlutProfileData> load_mlut_cache(const std::string& path, const std::string& cache_dir, bool force_import,
                                          bool with_payloads);
/// The packet's attributes without decoding payloads and without touching any cache.
expected<MlutProfileData> read_mlut_attributes(const std::string& path);

/// "nsexpandBlendingMode" as an integer, 0 when absent.
int mlut_expand_blending_mode(const MlutProfileData& data);
/// "nsexpandImpact" as a number, 1.0 when absent.
float mlut_expand_impact(const MlutProfileData& data);

}  // namespace lumivane
