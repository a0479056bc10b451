#pragma once
// Fixtures of the profile library tests: temporary folders, Base64 text, profile packets and
// stored records.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/profiles/profile_info.hpp"
#include "lumivane/profiles/sqlite.hpp"

namespace lumivane::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string base64_encode(const std::vector<std::uint8_t>& bytes);
std::string base64_encode(const std::string& text);

void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);

using Attributes = std::vector<std::pair<std::string, std::string>>;

/// An XMP packet in the layout of the profile files: `attributes_struct` is "clutAttributes"
/// or "mlutAttributes"; each payload becomes one item of the clut list, as Base64 text
/// broken into lines.
std::string profile_packet(const std::string& attributes_struct, const Attributes& attributes,
                           const std::vector<std::string>& payloads);

using Curve = std::function<float(float)>;

/// A 16-bit PNG in the square LUT layout, c^3 x c^3 pixels for c^2 nodes per axis (red along a
/// tile, green down a tile, blue across the tiles), each channel holding curve(node / (nodes - 1)):
/// the identity LUT without a curve.
std::string square_lut_png(int c, const Curve& curve = {});

/// The PNG with its header declaring `side` x `side` pixels over the pixels it holds: only a
/// decoder would find out.
std::string with_declared_side(std::string png, std::uint32_t side);

/// A packet the stage of its kind can use: "clutAttributes" with the one LUT of a camera profile,
/// "mlutAttributes" with the three of a film or print profile, each an identity of 4 nodes per axis.
std::string usable_profile_packet(const std::string& attributes_struct, const Attributes& attributes);

/// A film record with the required members filled in.
common::profile::ProfileInfo film_record(const std::string& id, int revision, const std::string& local_path = {});

/// Every row of a table as one line of `name=value` pairs in column order, each value as SQLite's
/// quote() writes it (integers bare, text in single quotes, blobs as X'..'), so that a stored form
/// compares as text. A column named in `masked` shows as `name=*`.
std::vector<std::string> dump_rows(sqlite::Connection& db, const std::string& table, const std::string& order_by,
                                   const std::vector<std::string>& masked = {});

/// The schema statements SQLite keeps for a database (type, name and SQL text), by type and name;
/// the indexes SQLite makes itself for keys follow from the table statements and are left out.
std::vector<std::string> dump_schema(sqlite::Connection& db);

/// Seconds since 1970, as the storages stamp their rows.
std::int64_t seconds_now();

/// Bytes as lower-case hexadecimal.
std::string hex(const std::vector<std::uint8_t>& bytes);

/// The record with every member of ProfileInfoProtocol away from its default, at the widths that
/// matter to the stored forms: a size above 32 bits, a negative time, a revision above 16 bits, text
/// outside ASCII.
template <typename Record>
Record with_shared_members(Record record) {
  record.id = "lab:film-\xCE\xB1";
  record.url = "https://profiles.invalid/p?sig=1";
  record.file_size = 5000000000u;
  record.revision = 70000;
  record.updated_at = -12;
  record.local_path = "\\LUTs\\film\\a.mlut";
  record.caption = "Film \xCE\xB1";
  record.description = "d";
  record.author = "a";
  record.maintainer = "m";
  record.tags = "t1 t2";
  record.is_published = true;
  record.is_photo_enabled = false;
  record.is_video_enabled = true;
  return record;
}

/// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

}  // namespace lumivane::test
