#pragma once
// The film and print-media profile databases ("film_profiles_1_4.db", "print_profiles_1_4.db").
// The plug-in opens them read-only; the download program opens them writable and stores
// records with update_profile. No connection is kept open between operations.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumivane/platform/expected.hpp"
#include "lumivane/profiles/profile_info.hpp"
#include "lumivane/profiles/sqlite.hpp"

namespace lumivane::platform::film {

/// db_version of the rows this system writes.
inline constexpr int kDbVersion = 180;

struct ProfileRow {
  std::int32_t index = 0;
  std::int32_t ordered_index = 0;
  std::int64_t updated_at = 0;
  std::string id;
  std::string caption;
  std::int64_t hash = 0;
  std::uint16_t revision = 0;
  bool is_actual = true;
  sqlite::Blob data;
  std::int32_t db_version = 0;
  bool is_published = false;
  bool is_video_enabled = true;
  bool is_photo_enabled = true;
  std::int32_t color_type = 0;
  std::int32_t film_type = 0;
};

struct TimeKeyRow {
  std::int32_t index = 0;
  std::int32_t instance_id = 0;
  std::int64_t updated_at = 0;
  std::int64_t hash = 0;
  std::int64_t time = 0;
};

struct InstanceRow {
  std::int32_t index = 0;
  std::int32_t instance_id = 0;
  std::int64_t updated_at = 0;
  std::int64_t hash = 0;
};

/// The declared tables and indexes of a film or print database.
const sqlite::Schema& profile_schema();
/// A connection to the database at `path` (no synchronisation).
sqlite::Connection make_profile_storage(const std::string& path, bool read_only);

/// The record stored in a row's data column (MessagePack of its JSON form); throws on damage.
common::profile::ProfileInfo profile_from_row(const ProfileRow& row);

class ProfileStorage {
 public:
  static constexpr const char* kFileName = "film_profiles_1_4.db";

  /// `folder` is the user folder; a writable storage brings the database up to date here.
  ProfileStorage(const std::string& folder, bool read_only);
  ProfileStorage(const ProfileStorage&) = delete;
  ProfileStorage& operator=(const ProfileStorage&) = delete;

  /// The usable row of highest revision for the identifier; 602 when there is none.
  expected<common::profile::ProfileInfo> get_profile(const std::string& id, int db_version = -1);
  /// Identifiers of the usable profiles in list order; failures give what was gathered, and
  /// tell why in `failure` when given (success when the database is fine or not there yet).
  std::vector<std::string> get_profiles(Error* failure = nullptr);
  /// The list position of a usable row of the identifier, or -1.
  int get_ordered_index(const std::string& id);

  /// Stores a record on an open connection (the caller holds the storage's lock).
  Error update_profile(sqlite::Connection& connection, const common::profile::ProfileInfo& info, bool force);
  /// Takes the lock, opens a connection without synchronisation and stores the record.
  Error update_profile_locked(const common::profile::ProfileInfo& info, bool force);

  /// A new connection; the schema is synchronised once per path and process when the
  /// storage is writable and `sync` is set.
  sqlite::Connection open_storage(bool sync);

  bool is_read_only() const noexcept { return read_only_; }
  const std::string& get_database_path() const noexcept { return path_; }
  /// The lock that every operation of this storage takes.
  std::mutex& get_mutex() noexcept { return mutex_; }

 protected:
  /// `lut_folder` is the folder, relative to the user folder, that stored files must lie in.
  ProfileStorage(const std::string& folder, bool read_only, const std::string& file_name, const std::string& lut_folder);

 private:
  expected<common::profile::ProfileInfo> find_by_hash(sqlite::Connection& connection, std::uint64_t hash, int db_version);
  std::vector<ProfileRow> select_actual(sqlite::Connection& connection);
  void refresh();
  void renumber(sqlite::Connection& connection);
  /// The absolute path of a stored local path, or empty when it leaves the LUT folder.
  std::string resolve_local_path(const std::string& local_path) const;

  bool read_only_;
  std::string folder_;
  std::string file_name_;
  std::string path_;
  std::string lut_folder_;
  std::mutex mutex_;
};

}  // namespace lumivane::platform::film

namespace lumivane::platform::print {

class ProfileStorage : public film::ProfileStorage {
 public:
  static constexpr const char* kFileName = "print_profiles_1_4.db";
  ProfileStorage(const std::string& folder, bool read_only);
};

}  // namespace lumivane::platform::print
