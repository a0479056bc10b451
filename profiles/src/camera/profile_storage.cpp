/*
 * Maps camera vendors, models, formats and profiles to SQLite tables and serves the readers of
 * that storage. The table functions describe the columns once, and both the schema and the profile
 * queries are built from them. Each public reader takes the mutex, opens its own connection
 * through open_storage, filters on the plain columns and rebuilds the records from the encoded
 * data column. Exceptions stop here: listings log them and return an empty list, while the single
 * lookup returns them as an error.
 */
#include "files/file_util.hpp"
#include "sqlite/storage_support.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/profiles/camera_storage.hpp"
#include "lumivane/profiles/row_table.hpp"

namespace lumivane::platform::camera {

namespace {

using sqlite::Connection;
using sqlite::Statement;
using profiles::detail::now_seconds;
using profiles::detail::decode;
using profiles::detail::encode;
using sqlite::column;
using sqlite::field;
using sqlite::key_column;

constexpr const char* kNotFoundText = "Camera profile has not been found...";

/// The vendors, models and formats tables: an identifier, a name, the model's or format's vendor,
/// the publication flag, the time of the write and the record's encoding.
template <typename Row>
sqlite::RowTable<Row> named_table(const char* name) {
  std::vector<sqlite::Field<Row>> fields{field<&Row::id>(key_column("id", "TEXT")),
                                         field<&Row::name>(column("name", "TEXT"))};
  // Checked at compile time, so one template serves rows with and without a vendor: VendorRow has
  // no such member and its table gets no vendor_id column.
  if constexpr (requires { &Row::vendor_id; }) fields.push_back(field<&Row::vendor_id>(column("vendor_id", "TEXT")));
  fields.push_back(field<&Row::is_published>(column("is_published", "INTEGER", "0")));
  fields.push_back(field<&Row::updated_at>(column("updated_at", "INTEGER")));
  fields.push_back(field<&Row::data>(column("data", "BLOB")));
  return {name, std::move(fields)};
}

}  // namespace

// The plain columns are copies for filtering, sorting and lookup; data holds the encoded record
// that readers get back. Both must therefore come from the same info. The hash is derived from the
// id in the same way as in get_profile and repair_hashes, and a change to one of the three would
// make rows unfindable.
ProfileRow::ProfileRow(const lumivane::camera::ProfileInfo& info)
    : id(info.id),
      hash(to_signed_id(fnv1a_64(info.id))),
      caption(info.caption),
      is_published(info.is_published),
      is_video_enabled(info.is_video_enabled),
      is_photo_enabled(info.is_photo_enabled),
      db_version(180),
      updated_at(info.updated_at),
      vendor_id(info.vendor_id),
      model_id(info.model_id),
      format_id(info.format_id),
      revision(info.revision),
      data(encode(info)) {}

VendorRow::VendorRow(const lumivane::camera::Vendor& vendor)
    : id(vendor.id), name(vendor.name), updated_at(now_seconds()), data(encode(vendor)) {}

ModelRow::ModelRow(const lumivane::camera::Model& model)
    : id(model.id), name(model.name), vendor_id(model.vendor_id), updated_at(now_seconds()), data(encode(model)) {}

// Built on the first call, which C++ makes thread-safe, and shared from then on. The list ties
// each column to its member, so a new member needs an entry here to be stored.
const sqlite::RowTable<ProfileRow>& profile_table() {
  static const sqlite::RowTable<ProfileRow> table{
      "profiles",
      {
          field<&ProfileRow::id>(key_column("id", "TEXT")),
          field<&ProfileRow::hash>(column("hash", "INTEGER", "0")),
          field<&ProfileRow::caption>(column("caption", "TEXT")),
          field<&ProfileRow::is_published>(column("is_published", "INTEGER", "0")),
          field<&ProfileRow::is_video_enabled>(column("is_video_enabled", "INTEGER", "0")),
          field<&ProfileRow::is_photo_enabled>(column("is_photo_enabled", "INTEGER", "0")),
          field<&ProfileRow::db_version>(column("db_version", "INTEGER", "0")),
          field<&ProfileRow::updated_at>(column("updated_at", "INTEGER")),
          field<&ProfileRow::vendor_id>(column("vendor_id", "TEXT")),
          field<&ProfileRow::model_id>(column("model_id", "TEXT")),
          field<&ProfileRow::format_id>(column("format_id", "TEXT")),
          field<&ProfileRow::revision>(column("revision", "INTEGER")),
          field<&ProfileRow::data>(column("data", "BLOB")),
      }};
  return table;
}

const sqlite::RowTable<VendorRow>& vendor_table() {
  static const sqlite::RowTable<VendorRow> table = named_table<VendorRow>("vendors");
  return table;
}

const sqlite::RowTable<ModelRow>& model_table() {
  static const sqlite::RowTable<ModelRow> table = named_table<ModelRow>("models");
  return table;
}

const sqlite::RowTable<FormatRow>& format_table() {
  static const sqlite::RowTable<FormatRow> table = named_table<FormatRow>("formats");
  return table;
}

sqlite::Schema profile_schema() {
  sqlite::Schema s;
  s.tables = {profile_table().table(), vendor_table().table(), model_table().table(), format_table().table()};
  // Every updated_at column defaults to the time the declaration is made.
  const std::string now = std::to_string(now_seconds());
  // Works on the copies in the schema, so the shared table descriptions keep their declaration
  // without a default. Columns are matched by name, which covers all four tables.
  for (sqlite::Table& table : s.tables) {
    for (sqlite::Column& c : table.columns) {
      if (c.name == "updated_at") c.default_value = now;
    }
  }
  // The hash index serves find_by_hash; the name, caption and vendor_id indexes match the sorting
  // and filtering of the listings.
  s.indexes = {
      {"idx_vendor_name", "vendors", {"name"}, false},
      {"idx_model_name", "models", {"name"}, false},
      {"idx_model_vendor_id", "models", {"vendor_id"}, false},
      {"idx_format_name", "formats", {"name"}, false},
      {"idx_format_vendor_id", "formats", {"vendor_id"}, false},
      {"idx_profile_id", "profiles", {"vendor_id", "model_id", "format_id"}, true},
      {"idx_profile_caption", "profiles", {"caption"}, false},
      {"idx_profiles_table_hash", "profiles", {"hash"}, false},
  };
  return s;
}

sqlite::Connection make_profile_storage(const std::string& path, bool read_only) {
  return Connection(path, read_only ? Connection::Mode::read_only : Connection::Mode::read_write_create);
}

// Only data is decoded. A change made to a plain column alone affects which rows are found, not
// what the returned record says.
lumivane::camera::ProfileInfo profile_from_row(const ProfileRow& row) {
  lumivane::camera::ProfileInfo info;
  from_json(decode(row.data), info);
  return info;
}

// An unreadable folder is only logged, and repair_hashes catches its own exceptions, so a storage
// that cannot be opened still constructs and reports its failure on each later read. The test mode
// is read once here; setting the variable afterwards has no effect on this object.
ProfileStorage::ProfileStorage(const std::string& folder, bool read_only)
    : read_only_(read_only),
      folder_(folder),
      path_(profiles::detail::join_folder(folder, kFileName)),
      test_mode_(profiles::detail::env_is_set("LUMIVANE_TEST_MODE_PROFILES")) {
  if (!is_accessible(folder_, kFileReadable)) {
    LUMIVANE_LOG("camera::ProfileStorage: folder %s is not readable", folder_.c_str());
  }
  if (!read_only_) repair_hashes();
}

// A read-only storage skips the schema step because that step may write, so its file must already
// hold the tables. Otherwise the schema is dealt with before the connection is handed to a caller,
// and queries can rely on it.
Connection ProfileStorage::open_storage() {
  Connection connection = make_profile_storage(path_, read_only_);
  if (!read_only_) profiles::detail::sync_schema_once<&profile_schema>(path_, connection, "camera::ProfileStorage");
  return connection;
}

// Fills in the hash of rows that still have the column default of 0, since get_profile searches by
// hash and would miss them. It runs from the constructor, before other threads can share the
// object, and so takes no lock.
void ProfileStorage::repair_hashes() {
  try {
    Connection connection = open_storage();
    Statement query = connection.prepare(
        "SELECT id FROM profiles WHERE hash = 0 AND db_version <= 180 ORDER BY caption ASC");
    // The ids are gathered first, so the updates do not change the rows that the query is still
    // walking through.
    std::vector<std::string> ids;
    while (query.step()) ids.push_back(query.column_text(0));
    // One transaction covers all updates; an exception before the commit leaves the whole repair
    // uncommitted, and the next writable construction tries again.
    sqlite::Transaction transaction(connection);
    Statement update = connection.prepare("UPDATE profiles SET hash = ? WHERE id = ?");
    for (const std::string& id : ids) {
      update.reset();
      update.bind_all(to_signed_id(fnv1a_64(id)), id);
      update.run();
    }
    transaction.commit();
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::ProfileStorage: hash repair failed: %s", e.what());
  }
}

// The error is cleared at the start, so a caller reusing it can tell an empty table from a failed
// read. If one record cannot be decoded, the whole list is dropped rather than returned in part.
std::vector<lumivane::camera::Vendor> ProfileStorage::get_vendors(Error* failure) {
  if (failure) *failure = {};
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage();
    Statement query = connection.prepare("SELECT data FROM vendors WHERE (is_published = 1 OR ?) ORDER BY name ASC");
    // In test mode the bound value makes the condition true for every row, so unpublished vendors
    // are listed too.
    query.bind(1, test_mode_);
    std::vector<lumivane::camera::Vendor> vendors;
    while (query.step()) vendors.push_back(lumivane::camera::vendor_from_json(decode(query.column_blob(0))));
    return vendors;
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::ProfileStorage::get_vendors: %s", e.what());
    profiles::detail::note_listing_failure(failure, path_, e);
    return {};
  }
}

std::vector<lumivane::camera::Model> ProfileStorage::get_models(const std::string& vendor_id, Error* failure) {
  if (failure) *failure = {};
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage();
    Statement query = connection.prepare(
        "SELECT data FROM models WHERE (is_published = 1 OR ?) AND vendor_id = ? ORDER BY name ASC");
    query.bind_all(test_mode_, vendor_id);
    std::vector<lumivane::camera::Model> models;
    while (query.step()) models.push_back(lumivane::camera::model_from_json(decode(query.column_blob(0))));
    return models;
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::ProfileStorage::get_models: %s", e.what());
    profiles::detail::note_listing_failure(failure, path_, e);
    return {};
  }
}

std::vector<lumivane::camera::ProfileInfo> ProfileStorage::get_profiles(const std::string& vendor_id,
                                                                        const std::string& model_id, int db_version,
                                                                        Error* failure) {
  if (failure) *failure = {};
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage();
    // The select list and read() come from the same table description, which keeps the column
    // positions in step. The version is a lower bound: rows built by ProfileRow carry 180, so
    // asking for 180 lists them and asking for 181 does not.
    Statement query = connection.prepare("SELECT " + profile_table().select_list() +
                                         " FROM profiles WHERE (is_published = 1 OR ?) AND vendor_id = ? AND model_id = ?"
                                         " AND is_video_enabled = 1 AND db_version >= ? ORDER BY caption ASC");
    query.bind_all(test_mode_, vendor_id, model_id, db_version);
    std::vector<lumivane::camera::ProfileInfo> profiles;
    while (query.step()) profiles.push_back(profile_from_row(profile_table().read(query)));
    return profiles;
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::ProfileStorage::get_profiles: %s", e.what());
    profiles::detail::note_listing_failure(failure, path_, e);
    return {};
  }
}

// Holds the mutex for the whole lookup, because find_by_hash takes none itself and works on the
// connection it is given.
expected<lumivane::camera::ProfileInfo> ProfileStorage::get_profile(const std::string& id, int db_version) {
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage();
    return find_by_hash(connection, fnv1a_64(id), db_version);
  } catch (const std::exception& e) {
    return make_unexpected(exception_error(e));
  }
}

// Finding no row is told apart from a failed query: the first gives kNotFound, the second the
// error made from the exception. An unpublished row outside test mode, or one below db_version,
// also counts as not found. Unlike get_profiles, it does not require video to be enabled.
expected<lumivane::camera::ProfileInfo> ProfileStorage::find_by_hash(Connection& connection, std::uint64_t hash,
                                                                     int db_version) {
  try {
    Statement query = connection.prepare("SELECT " + profile_table().select_list() +
                                         " FROM profiles WHERE hash = ? AND (is_published = 1 OR ?) AND db_version >= ?");
    // SQLite integers are signed, so the hash needs the same conversion here as when it was
    // stored.
    query.bind_all(to_signed_id(hash), test_mode_, db_version);
    if (!query.step()) return make_unexpected(kNotFound, kNotFoundText);
    return profile_from_row(profile_table().read(query));
  } catch (const std::exception& e) {
    return make_unexpected(exception_error(e));
  }
}

}  // namespace lumivane::platform::camera
