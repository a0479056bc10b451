/*
 * Keeps film profiles in an SQLite database, storing each record as encoded bytes beside copied
 * columns that queries select and sort on. Constructing a writable store runs refresh, which syncs
 * the schema, checks the LUT file behind the rows, and renumbers the list; a read-only store skips
 * this and uses the rows as it finds them. The getters and update_profile_locked take the mutex
 * and open a new connection, while helpers that are handed a connection neither lock nor open.
 * Lookups go by the FNV-1a hash of the id. The print store at the end is the same class with
 * another LUT folder.
 */
#include "files/file_util.hpp"
#include "sqlite/storage_support.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"
#include "lumivane/profiles/film_storage.hpp"
#include "lumivane/profiles/profile_files.hpp"
#include "lumivane/profiles/row_table.hpp"

namespace lumivane::platform::film {

namespace {

using sqlite::Connection;
using sqlite::Statement;
using sqlite::column;
using sqlite::field;
using sqlite::key_column;
using profiles::detail::now_seconds;

// When this variable is set, true is bound to the `OR ?` in kActualRows, so unpublished profiles
// are listed and numbered too.
constexpr const char* kTestModeVariable = "LUMIVANE_TEST_MODE_PROFILES";
constexpr const char* kNotFoundText = "Film profile has not been found...";
constexpr const char* kReadOnlyText = "Profile db is read only";

/// The usable rows; their order by id is the list order.
constexpr const char* kActualRows =
    " FROM profiles WHERE is_actual = 1 AND db_version >= -1 AND is_video_enabled = 1 AND (is_published = 1 OR ?)"
    " ORDER BY id ASC";

// The single mapping between row fields and columns. The schema, the select list, reading, insert
// and update all go through it, so select_list() and read() have to come from this same table for
// the columns to line up.
const sqlite::RowTable<ProfileRow>& profile_table() {
  static const sqlite::RowTable<ProfileRow> table{
      "profiles",
      {
          field<&ProfileRow::index>(key_column("index", "INTEGER", true)),
          field<&ProfileRow::ordered_index>(column("ordered_index", "INTEGER")),
          field<&ProfileRow::updated_at>(column("updated_at", "INTEGER")),
          field<&ProfileRow::id>(column("id", "TEXT")),
          field<&ProfileRow::caption>(column("caption", "TEXT")),
          field<&ProfileRow::hash>(column("hash", "INTEGER")),
          field<&ProfileRow::revision>(column("revision", "INTEGER")),
          field<&ProfileRow::is_actual>(column("is_actual", "INTEGER", "1")),
          field<&ProfileRow::data>(column("data", "BLOB")),
          field<&ProfileRow::db_version>(column("db_version", "INTEGER", "0")),
          field<&ProfileRow::is_published>(column("is_published", "INTEGER", "0")),
          field<&ProfileRow::is_video_enabled>(column("is_video_enabled", "INTEGER", "1")),
          field<&ProfileRow::is_photo_enabled>(column("is_photo_enabled", "INTEGER", "1")),
          field<&ProfileRow::color_type>(column("color_type", "INTEGER", "0")),
          field<&ProfileRow::film_type>(column("film_type", "INTEGER", "0")),
      }};
  return table;
}

// The instance and time key tables are declared so that every synchronised database has them;
// nothing reads or writes their rows. A time key row is an instance row with a time.
template <typename Row>
std::vector<sqlite::Field<Row>> instance_columns() {
  return {
      field<&Row::index>(key_column("index", "INTEGER", true)),
      field<&Row::instance_id>(column("instance_id", "INTEGER")),
      field<&Row::updated_at>(column("updated_at", "INTEGER")),
      field<&Row::hash>(column("hash", "INTEGER")),
  };
}

const sqlite::RowTable<TimeKeyRow>& time_key_table() {
  // Built in a lambda because the time column must be appended to the shared columns before the
  // table is constructed.
  static const sqlite::RowTable<TimeKeyRow> table = [] {
    std::vector<sqlite::Field<TimeKeyRow>> columns = instance_columns<TimeKeyRow>();
    columns.push_back(field<&TimeKeyRow::time>(column("time", "INTEGER")));
    return sqlite::RowTable<TimeKeyRow>{"time_keys", std::move(columns)};
  }();
  return table;
}

const sqlite::RowTable<InstanceRow>& instance_table() {
  static const sqlite::RowTable<InstanceRow> table{"instance", instance_columns<InstanceRow>()};
  return table;
}

/// The row that stores a record: first in the list until renumbered, usable, stamped now.
ProfileRow stored_row(const common::profile::ProfileInfo& info) {
  ProfileRow row;
  row.ordered_index = 0;
  row.updated_at = now_seconds();
  row.id = info.id;
  row.caption = info.caption;
  // SQLite integers are signed 64-bit, so the unsigned hash is stored through to_signed_id. A
  // query on hash has to convert its value the same way, as find_by_hash, get_ordered_index and
  // update_profile do.
  row.hash = to_signed_id(fnv1a_64(info.id));
  row.revision = static_cast<std::uint16_t>(info.revision);
  row.is_actual = true;
  // The whole record goes in here; the columns filled around it are copies that let SQL filter and
  // sort without decoding.
  row.data = profiles::detail::encode(info);
  row.db_version = kDbVersion;
  row.is_published = info.is_published;
  row.is_video_enabled = info.is_video_enabled;
  row.is_photo_enabled = info.is_photo_enabled;
  row.color_type = info.color_type;
  row.film_type = info.film_type;
  return row;
}

}  // namespace

// Table descriptions come from the row tables above, but the indexes name their tables and columns
// as text, so renaming a column means changing it here too. open_storage passes this function as a
// template argument, which is why it takes no parameters.
const sqlite::Schema& profile_schema() {
  static const sqlite::Schema schema = [] {
    sqlite::Schema s;
    s.tables = {profile_table().table(), time_key_table().table(), instance_table().table()};
    s.indexes = {
        {"idx_profiles_table_id", "profiles", {"id", "revision"}, true},
        {"idx_profiles_table_ordered_index", "profiles", {"ordered_index"}, false},
        {"idx_profiles_table_hash", "profiles", {"hash"}, false},
        {"idx_profiles_table_db_version", "profiles", {"db_version"}, false},
        {"idx_profiles_actual", "profiles", {"hash", "is_actual", "db_version"}, false},
        {"idx_time_keys_time", "time_keys", {"instance_id", "time"}, false},
        {"idx_instance", "instance", {"index"}, false},
        {"idx_instance_hash", "instance", {"hash"}, false},
    };
    return s;
  }();
  return schema;
}

sqlite::Connection make_profile_storage(const std::string& path, bool read_only) {
  return Connection(path, read_only ? Connection::Mode::read_only : Connection::Mode::read_write_create);
}

// Rebuilds the record from the data bytes alone, so changing another column by itself does not
// change the profile that callers get. Missing required keys throw from the ProfileInfo
// constructor; find_by_hash turns that into an error.
common::profile::ProfileInfo profile_from_row(const ProfileRow& row) {
  return common::profile::ProfileInfo(profiles::detail::decode(row.data));
}

ProfileStorage::ProfileStorage(const std::string& folder, bool read_only)
    : ProfileStorage(folder, read_only, kFileName, "LUTs/film") {}

// Takes the file name and LUT folder as parameters so that the print store can reuse everything
// else.
ProfileStorage::ProfileStorage(const std::string& folder, bool read_only, const std::string& file_name,
                               const std::string& lut_folder)
    : read_only_(read_only),
      folder_(folder),
      file_name_(file_name),
      path_(profiles::detail::join_folder(folder, file_name)),
      lut_folder_(lut_folder) {
  // An unreadable folder is only logged. Construction still completes, and later calls report
  // their own failure when the database does not open.
  if (!is_accessible(folder_, kFileReadable)) {
    LUMIVANE_LOG("film::ProfileStorage: folder %s is not readable", folder_.c_str());
  }
  if (!read_only_) {
    // refresh does not lock, so its caller has to hold the mutex.
    std::lock_guard lock(mutex_);
    refresh();
  }
}

// Each operation gets its own connection. Only the first pass of refresh asks for the schema sync;
// the other callers rely on the constructor having done it, and a read-only store leaves the
// schema alone.
Connection ProfileStorage::open_storage(bool sync) {
  Connection connection = make_profile_storage(path_, read_only_);
  if (!read_only_ && sync) profiles::detail::sync_schema_once<&profile_schema>(path_, connection, "film::ProfileStorage");
  return connection;
}

// db_version is the lowest row version accepted, not an exact match. The try here covers opening
// the connection, since find_by_hash already converts its own exceptions.
expected<common::profile::ProfileInfo> ProfileStorage::get_profile(const std::string& id, int db_version) {
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage(false);
    return find_by_hash(connection, fnv1a_64(id), db_version);
  } catch (const std::exception& e) {
    return make_unexpected(exception_error(e));
  }
}

// The newest revision wins: with actual rows at revisions 3 and 5, the first step yields 5. Unlike
// the listing, this ignores the published and video flags, so a profile missing from get_profiles
// can still be fetched by id.
expected<common::profile::ProfileInfo> ProfileStorage::find_by_hash(Connection& connection, std::uint64_t hash,
                                                                    int db_version) {
  try {
    Statement query = connection.prepare("SELECT " + profile_table().select_list() +
                                         " FROM profiles WHERE hash = ? AND is_actual = 1 AND db_version >= ?"
                                         " ORDER BY revision DESC");
    query.bind_all(to_signed_id(hash), db_version);
    if (!query.step()) return make_unexpected(kNotFound, kNotFoundText);
    return profile_from_row(profile_table().read(query));
  } catch (const std::exception& e) {
    return make_unexpected(exception_error(e));
  }
}

// Returns full rows in list order for renumber. It shares its conditions and test mode binding
// with get_profiles, so stored positions agree with the order of the listed ids.
std::vector<ProfileRow> ProfileStorage::select_actual(Connection& connection) {
  const bool test_mode = profiles::detail::env_is_set(kTestModeVariable);
  Statement query = connection.prepare("SELECT " + profile_table().select_list() + kActualRows);
  query.bind(1, test_mode);
  return profile_table().read_all(query);
}

// A caller that passes failure can tell an empty list from an unreadable store; it is cleared
// first so an earlier error does not linger.
std::vector<std::string> ProfileStorage::get_profiles(Error* failure) {
  std::lock_guard lock(mutex_);
  if (failure) *failure = {};
  // Declared outside the try so that ids read before an exception are still returned.
  std::vector<std::string> ids;
  try {
    Connection connection = open_storage(false);
    const bool test_mode = profiles::detail::env_is_set(kTestModeVariable);
    Statement query = connection.prepare(std::string("SELECT id") + kActualRows);
    query.bind(1, test_mode);
    while (query.step()) ids.push_back(query.column_text(0));
  } catch (const std::exception& e) {
    LUMIVANE_LOG("film::ProfileStorage::get_profiles: %s", e.what());
    profiles::detail::note_listing_failure(failure, path_, e);
  }
  return ids;
}

// Reads the zero-based position last written by renumber instead of counting rows, so whatever
// changes the list has to renumber afterwards.
int ProfileStorage::get_ordered_index(const std::string& id) {
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage(false);
    Statement query = connection.prepare("SELECT ordered_index FROM profiles WHERE hash = ? AND is_actual = 1");
    query.bind(1, to_signed_id(fnv1a_64(id)));
    return query.step() ? query.column_int(0) : -1;
  } catch (const std::exception& e) {
    // A store that cannot be read gives no position, like a profile it does not hold; the caller
    // keeps its choice, and the store's listing reports the failure to the user.
    LUMIVANE_LOG("film::ProfileStorage::get_ordered_index: %s", e.what());
    return -1;
  }
}

// The caller holds the mutex and supplies the connection. An empty Error means success, including
// when nothing needed writing: with revision 5 stored at the current kDbVersion, an incoming 5
// with the same published flag returns early unless force is set, while an incoming 6 replaces it.
Error ProfileStorage::update_profile(Connection& connection, const common::profile::ProfileInfo& info, bool force) {
  if (read_only_) return Error(kParseFailed, kReadOnlyText);
  try {
    const std::int64_t hash = to_signed_id(fnv1a_64(info.id));
    Statement current = connection.prepare(
        "SELECT revision, db_version, is_published FROM profiles WHERE hash = ? AND is_actual = 1 ORDER BY revision DESC");
    current.bind(1, hash);
    // Stays true when no actual row exists, so a new profile, or one whose rows were marked not
    // actual, is inserted.
    bool replace = true;
    if (current.step()) {
      const std::int64_t stored_revision = current.column_int64(0);
      const int stored_db_version = current.column_int(1);
      const bool stored_published = current.column_bool(2);
      replace = stored_revision < info.revision || stored_db_version < kDbVersion ||
                stored_published != info.is_published || force;
    }
    if (!replace) return {};

    // Encoded before the delete, so an exception while building the row leaves the stored one in
    // place.
    const ProfileRow row = stored_row(info);

    // Matches by id whether or not the row is actual. With revisions 3 and 4 stored and 4 coming
    // in, both go, which makes room for the new row at the same revision.
    Statement remove = connection.prepare("DELETE FROM profiles WHERE id = ? AND revision <= ?");
    remove.bind_all(info.id, info.revision);
    remove.run();

    profile_table().insert(connection, row);

    // The new row carries position 0 until this runs, and later ids shift: inserting b between a
    // and c moves c from 1 to 2.
    renumber(connection);
    return {};
  } catch (const std::exception& e) {
    return exception_error(e);
  }
}

// For callers that hold neither lock nor connection. The read-only check comes first, so a refused
// write does not wait for the mutex or open the database.
Error ProfileStorage::update_profile_locked(const common::profile::ProfileInfo& info, bool force) {
  if (read_only_) return Error(kParseFailed, kReadOnlyText);
  std::lock_guard lock(mutex_);
  try {
    Connection connection = open_storage(false);
    return update_profile(connection, info, force);
  } catch (const std::exception& e) {
    return exception_error(e);
  }
}

// Writes positions 0, 1, 2 and so on over the listed rows; rows outside the list keep their old
// number. The rows are read completely before the first update, so the query is not running over a
// table being changed.
void ProfileStorage::renumber(Connection& connection) {
  std::vector<ProfileRow> rows = select_actual(connection);
  // The column name is quoted because INDEX is an SQL keyword.
  Statement update = connection.prepare("UPDATE profiles SET ordered_index = ? WHERE \"index\" = ?");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // SQLite does not accept new bindings on a statement that has been stepped until it is reset.
    update.reset();
    update.bind_all(static_cast<std::int64_t>(i), rows[i].index);
    update.run();
  }
}

// Returns an empty string for an empty path or one outside the LUT folder, which refresh treats as
// an unusable profile. The two parts are joined as they stand, so one must supply the separator:
// "/data" and "/LUTs/film/a.mlut" give "/data/LUTs/film/a.mlut".
std::string ProfileStorage::resolve_local_path(const std::string& local_path) const {
  if (local_path.empty()) return {};
  const std::string path = folder_ + profiles::detail::to_posix_separators(local_path);
  if (!platform::path_is_inside(path, profiles::detail::join_folder(folder_, lut_folder_))) {
    LUMIVANE_LOG("film::ProfileStorage::refresh: %s lies outside the LUT folder", local_path.c_str());
    return {};
  }
  return path;
}

// Runs two passes, each with its own connection and transaction: the first updates is_actual and
// fills in expand values, the second renumbers. Exceptions are logged and not passed on, so the
// constructor finishes even when the database is unusable.
void ProfileStorage::refresh() {
  try {
    Connection connection = open_storage(true);
    Statement all = connection.prepare("SELECT " + profile_table().select_list() + " FROM profiles ORDER BY id ASC");
    std::vector<ProfileRow> rows = profile_table().read_all(all);
    // With no rows there is nothing to renumber either, so the second pass is skipped too.
    if (rows.empty()) return;

    sqlite::Transaction transaction(connection);
    for (ProfileRow& row : rows) {
      // Finds the newest actual row with this hash. A row already marked not actual has no match
      // of its own, so it stays that way until update_profile stores the profile again.
      auto found = find_by_hash(connection, from_signed_id(row.hash), -1);
      std::string path;
      if (found) {
        path = resolve_local_path(found->local_path);
        row.is_actual = !path.empty() && is_accessible(path, kFileReadable);
      } else {
        row.is_actual = false;
      }
      // Has to come before update_profile, which deletes this row and inserts a new one under
      // another key.
      profile_table().update(connection, row);
      // A negative expand_mode counts as not yet read from the LUT file. If the attributes cannot
      // be read it stays negative, and the next writable opening tries again.
      if (found && !path.empty() && row.is_actual && found->expand_mode < 0) {
        auto attributes = read_mlut_attributes(path);
        if (attributes) {
          // The copy keeps its revision and published flag, so update_profile is called with
          // force; otherwise it could see no difference and return without writing.
          common::profile::ProfileInfo info = *found;
          info.expand_mode = mlut_expand_blending_mode(*attributes);
          info.expand_impact = mlut_expand_impact(*attributes);
          // The blending mode is read again at the next opening if this write fails.
          if (const Error failed = update_profile(connection, info, true)) {
            LUMIVANE_LOG("film::ProfileStorage::refresh: %s", failed.message().c_str());
          }
        }
      }
    }
    transaction.commit();
  } catch (const std::exception& e) {
    LUMIVANE_LOG("film::ProfileStorage::refresh: %s", e.what());
  }

  // Runs after the first commit so that numbering sees the new is_actual flags. Its separate try
  // means positions are still attempted when the first pass failed.
  try {
    Connection connection = open_storage(false);
    sqlite::Transaction transaction(connection);
    renumber(connection);
    transaction.commit();
  } catch (const std::exception& e) {
    LUMIVANE_LOG("film::ProfileStorage::refresh: %s", e.what());
  }
}

}  // namespace lumivane::platform::film

namespace lumivane::platform::print {

ProfileStorage::ProfileStorage(const std::string& folder, bool read_only)
    : film::ProfileStorage(folder, read_only, kFileName, "LUTs/print") {}

}  // namespace lumivane::platform::print
