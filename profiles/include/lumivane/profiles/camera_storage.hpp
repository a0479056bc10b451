#pragma once
// The camera profile database ("camera_profile_1_4.db"): vendors, models, formats and one
// camera profile per vendor, model and format. The plug-in opens it read-only.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumivane/platform/expected.hpp"
#include "lumivane/profiles/profile_info.hpp"
#include "lumivane/profiles/row_table.hpp"
#include "lumivane/profiles/sqlite.hpp"

namespace lumivane::platform::camera {

struct ProfileRow {
  std::string id;
  std::int64_t hash = 0;
  std::string caption;
  bool is_published = false;
  bool is_video_enabled = false;
  bool is_photo_enabled = false;
  std::int32_t db_version = 0;
  std::int64_t updated_at = 0;
  std::string vendor_id;
  std::string model_id;
  std::string format_id;
  std::int32_t revision = 0;
  sqlite::Blob data;

  ProfileRow() = default;
  /// The row the download program stores for a record: the record's columns, the hash of its
  /// id, db_version 180 and data = MessagePack of its JSON form.
  explicit ProfileRow(const lumivane::camera::ProfileInfo& info);
};

struct VendorRow {
  std::string id;
  std::string name;
  bool is_published = false;
  std::int64_t updated_at = -1;
  sqlite::Blob data;

  VendorRow() = default;
  /// id and name from the record, updated_at now, data = MessagePack of its JSON; unpublished.
  explicit VendorRow(const lumivane::camera::Vendor& vendor);
};

struct ModelRow {
  std::string id;
  std::string name;
  std::string vendor_id;
  bool is_published = false;
  std::int64_t updated_at = -1;
  sqlite::Blob data;

  ModelRow() = default;
  explicit ModelRow(const lumivane::camera::Model& model);
};

/// Same columns as a model row; the plug-in never reads formats.
using FormatRow = ModelRow;

/// The tables of the camera database, each declared once as its row's columns: the schema, the
/// readers and the download program's writers all use them.
const sqlite::RowTable<ProfileRow>& profile_table();
const sqlite::RowTable<VendorRow>& vendor_table();
const sqlite::RowTable<ModelRow>& model_table();
const sqlite::RowTable<FormatRow>& format_table();

/// The declared schema; the updated_at defaults are the time of the call.
sqlite::Schema profile_schema();
sqlite::Connection make_profile_storage(const std::string& path, bool read_only);

lumivane::camera::ProfileInfo profile_from_row(const ProfileRow& row);

class ProfileStorage {
 public:
  static constexpr const char* kFileName = "camera_profile_1_4.db";

  /// A writable storage fills in the hash of rows stored without one.
  ProfileStorage(const std::string& folder, bool read_only);
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  /// The lists give nothing when they fail, and tell why in `failure` when given (success when
  /// the database is fine or not there yet).
  std::vector<lumivane::camera::Vendor> get_vendors(Error* failure = nullptr);
  std::vector<lumivane::camera::Model> get_models(const std::string& vendor_id, Error* failure = nullptr);
  std::vector<lumivane::camera::ProfileInfo> get_profiles(const std::string& vendor_id, const std::string& model_id,
                                                          int db_version = -1, Error* failure = nullptr);
  expected<lumivane::camera::ProfileInfo> get_profile(const std::string& id, int db_version = -1);

  /// A new connection; a writable storage synchronises the schema once per path and process.
  sqlite::Connection open_storage();

  bool is_read_only() const noexcept { return read_only_; }
  bool is_test_mode() const noexcept { return test_mode_; }
  const std::string& get_database_path() const noexcept { return path_; }
  /// The mutex that every reader (and the download program's writers) hold for their run.
  std::mutex& get_mutex() noexcept { return mutex_; }

 private:
  expected<lumivane::camera::ProfileInfo> find_by_hash(sqlite::Connection& connection, std::uint64_t hash, int db_version);
  void repair_hashes();

  bool read_only_;
  std::string folder_;
  std::string path_;
  std::mutex mutex_;
  bool test_mode_;
};

}  // namespace lumivane::platform::camera
