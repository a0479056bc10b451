#pragma once
// The small value types every tool record is built from.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "lumivane/platform/fnv1a.hpp"

namespace lumivane::states {

/// A slider value with its input range [min, max] and the output range a GPU stage works in.
/// min may exceed max; the mapping then runs backwards.
struct ValueRange {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  float out_min = 0.0f;
  float out_max = 0.0f;

  /// Linear map of value from [min, max] onto [out_min, out_max], not clamped. With inverse the
  /// value is measured from max instead of min. A range whose bounds are equal maps to out_min.
  float mapped(bool inverse = false) const noexcept {
    const float t = inverse ? fraction_from(max, value) : fraction_from(value, min);
    return out_min + (out_max - out_min) * t;
  }
  /// 1 at min, 0.5 at max.
  float inverse_half() const noexcept { return 0.5f + 0.5f * (1.0f - fraction_from(value, min)); }
  /// The normalised position plus min itself (not out_min).
  float offset_normalized() const noexcept { return fraction_from(value, min) + min; }
  float quadratic_curve() const noexcept {
    const float n = offset_normalized();
    return 0.2f + 0.68f * n + 0.12f * n * n;
  }

 private:
  // (a - b) / (max - min), with 0 for a degenerate range instead of an infinity or NaN that would
  // reach the kernels.
  float fraction_from(float a, float b) const noexcept {
    const float span = max - min;
    return span == 0.0f ? 0.0f : (a - b) / span;
  }
};

static_assert(sizeof(ValueRange) == 5 * sizeof(float) && std::is_trivially_copyable_v<ValueRange>,
              "stages bind slider values as five plain floats");

/// A value with bounds and no output range.
struct BoundedValue {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

/// A black or white point; the stages read value / 100.
struct Cut {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
};

/// The State's reference to a profile file. id_hash follows id on assignment, so an assigned
/// reference never carries a stale hash; a copy-constructed one keeps the source's hash as is.
class CLutFile {
 public:
  static constexpr std::uint64_t kUnsetHash = ~std::uint64_t{0};

  std::string id;
  bool is_exist = false;
  bool normalize = true;
  std::uint64_t id_hash = kUnsetHash;
  std::string local_path;
  std::string cache_dir_path;
  std::string storage_dir_path;

  CLutFile() = default;
  CLutFile(const CLutFile&) = default;
  CLutFile(CLutFile&&) = default;
  CLutFile& operator=(const CLutFile& other) {
    if (this != &other) {
      id = other.id;
      is_exist = other.is_exist;
      normalize = other.normalize;
      local_path = other.local_path;
      cache_dir_path = other.cache_dir_path;
      storage_dir_path = other.storage_dir_path;
    }
    id_hash = fnv1a_64(id);
    return *this;
  }
  CLutFile& operator=(CLutFile&& other) noexcept {
    if (this != &other) {
      id = std::move(other.id);
      is_exist = other.is_exist;
      normalize = other.normalize;
      local_path = std::move(other.local_path);
      cache_dir_path = std::move(other.cache_dir_path);
      storage_dir_path = std::move(other.storage_dir_path);
    }
    id_hash = fnv1a_64(id);
    return *this;
  }

  /// The storage folder immediately followed by the local path; no separator is added.
  std::string get_file_path() const { return storage_dir_path + local_path; }
  void set_cache_dir_path(const std::string& path) { cache_dir_path = path; }
  std::string get_cache_dir_path() const { return cache_dir_path; }
  void set_storage_dir_path(const std::string& path) { storage_dir_path = path; }

  /// From a stored profile record (any record with an id and a local_path).
  template <typename ProfileRecord>
  void set_profile(const ProfileRecord& record) {
    set_id(record.id, record.local_path);
  }
  void set_id(const std::string& new_id, const std::string& new_local_path) {
    id = new_id;
    id_hash = fnv1a_64(id);
    local_path = new_local_path;
  }
};

}  // namespace lumivane::states
