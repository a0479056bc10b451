/*
 * Keeps the camera tables of the profile database in step with the service and derives from the
 * stored profiles which vendors, models and formats are published. Both update functions pass a
 * body to write_locked, which gives it one connection and one transaction under the storage's
 * mutex. Inside that body the refresh functions reuse the caller's connection, so they see its
 * uncommitted rows and are committed with them. They must therefore run after the rows they read
 * have been written.
 */
#include "lumivane/service/camera_writers.hpp"

#include <chrono>
#include <set>

#include "lumivane/platform/log.hpp"

namespace lumivane::platform::camera {

namespace {

using sqlite::Connection;
using sqlite::Statement;

constexpr const char* kReadOnlyText = "Profile db is read only";
// The download program stores video profiles only.
constexpr bool kVideoOnly = true;

// The check uses the connection that inserts, so it also finds rows added earlier in the same
// transaction: of the ids a, b, a the third is skipped.
template <typename Row>
void insert_named_row(Connection& connection, const sqlite::RowTable<Row>& table, const Row& row) {
  Statement exists = connection.prepare("SELECT 1 FROM " + table.name() + " WHERE id = ?");
  exists.bind(1, row.id);
  if (exists.step()) return;  // a repeated id keeps its first row
  table.replace(connection, row);
}

// The body reports failure only by throwing: the commit is then skipped and the exception becomes
// the returned Error. The lock is declared outside the try block, so it is still held while the
// transaction and the connection are closed.
template <typename Body>
Error write_locked(ProfileStorage& storage, Body body) {
  if (storage.is_read_only()) return Error(kParseFailed, kReadOnlyText);
  std::lock_guard lock(storage.get_mutex());
  try {
    Connection connection = storage.open_storage();
    sqlite::Transaction transaction(connection);
    body(connection);
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return exception_error(e);
  }
}

// Reads the query to its end before returning, so the callers' updates do not run between its
// steps.
std::vector<std::string> select_ids(Statement& query) {
  std::vector<std::string> ids;
  while (query.step()) ids.push_back(query.column_text(0));
  return ids;
}

}  // namespace

// The row starts unpublished; refresh_vendor publishes it later through its vendor. The whole
// format is kept as MessagePack in the data column, and updated_at is the local time of writing in
// seconds, not a time from the service.
FormatRow format_row(const lumivane::camera::Format& format) {
  FormatRow row;
  row.id = format.id;
  row.name = format.name;
  row.vendor_id = format.vendor_id;
  row.is_published = false;
  row.updated_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json json;
  to_json(json, format);
  row.data = nlohmann::json::to_msgpack(json);
  return row;
}

// Gives `value` to each vendor, and to all formats of that vendor, that has a video profile whose
// is_published equals `value`. An empty vendor_id selects all vendors, and test mode drops the
// is_published condition. Vendors without a matching profile keep their state. A failure is only
// logged, so the caller's transaction goes on to its commit.
void refresh_vendor(ProfileStorage& storage, Connection& connection, bool value, const std::string& vendor_id) {
  if (storage.is_read_only()) return;
  try {
    Statement query = connection.prepare(
        "SELECT DISTINCT vendor_id FROM profiles WHERE (is_published = ? OR ?) AND is_video_enabled = 1"
        " AND (? = '' OR vendor_id = ?)");
    query.bind_all(value, storage.is_test_mode(), vendor_id, vendor_id);
    for (const std::string& id : select_ids(query)) {
      connection.prepare("UPDATE vendors SET is_published = ? WHERE id = ?").bind_all(value, id).run();
      connection.prepare("UPDATE formats SET is_published = ? WHERE vendor_id = ?").bind_all(value, id).run();
    }
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::refresh_vendor: %s", e.what());
  }
}

// Works as refresh_vendor does, but for models and without the video condition: a profile counts
// for its model with or without video.
void refresh_model(ProfileStorage& storage, Connection& connection, bool value, const std::string& model_id) {
  if (storage.is_read_only()) return;
  try {
    Statement query = connection.prepare(
        "SELECT DISTINCT model_id FROM profiles WHERE (is_published = ? OR ?) AND (? = '' OR model_id = ?)");
    query.bind_all(value, storage.is_test_mode(), model_id, model_id);
    for (const std::string& id : select_ids(query)) {
      connection.prepare("UPDATE models SET is_published = ? WHERE id = ?").bind_all(value, id).run();
    }
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::refresh_model: %s", e.what());
  }
}

// Replaces the three lists as a whole, so an empty list empties its table. Emptying and refilling
// share one transaction with the publishing steps that follow.
Error update_references(ProfileStorage& storage, const lumivane::camera::References& references) {
  return write_locked(storage, [&](Connection& connection) {
    connection.execute("DELETE FROM vendors");
    connection.execute("DELETE FROM models");
    connection.execute("DELETE FROM formats");
    for (const auto& vendor : references.vendors) insert_named_row(connection, vendor_table(), VendorRow(vendor));
    for (const auto& model : references.models) insert_named_row(connection, model_table(), ModelRow(model));
    for (const auto& format : references.formats) insert_named_row(connection, format_table(), format_row(format));

    Statement profiles = connection.prepare("SELECT format_id, is_published, is_video_enabled FROM profiles");
    struct Stored {
      std::string format_id;
      bool is_published;
      bool is_video_enabled;
    };
    // The rows are copied out first because the loop below updates the profiles table this query
    // reads.
    std::vector<Stored> stored;
    while (profiles.step()) stored.push_back({profiles.column_text(0), profiles.column_bool(1), profiles.column_bool(2)});
    for (const Stored& c : stored) {
      Statement format = connection.prepare("SELECT 1 FROM formats WHERE id = ?");
      format.bind(1, c.format_id);
      const bool referenced = format.step();
      // The update goes by format_id, so one published profile whose format has left the list
      // unpublishes all profiles of that format.
      if (!referenced && c.is_published) {
        connection.prepare("UPDATE profiles SET is_published = 0 WHERE format_id = ?").bind(1, c.format_id).run();
      } else if (kVideoOnly && !c.is_video_enabled) {
        connection.prepare("UPDATE formats SET is_published = 0 WHERE id = ?").bind(1, c.format_id).run();
      }
    }
    // These come last because they select by the is_published values the loop has just changed.
    // The empty id covers all vendors and models.
    refresh_vendor(storage, connection, true, {});
    refresh_model(storage, connection, true, {});
  });
}

Error update_profile(ProfileStorage& storage, const lumivane::camera::ProfileInfo& info) {
  return write_locked(storage, [&](Connection& connection) {
    profile_table().replace(connection, ProfileRow(info));
    // The false pass must precede the true pass. With one published and one unpublished video
    // profile, the vendor is set to 0 and then to 1, so one published profile is enough; in
    // reverse order it would end at 0.
    refresh_vendor(storage, connection, false, info.vendor_id);
    refresh_vendor(storage, connection, true, info.vendor_id);
    refresh_model(storage, connection, false, info.model_id);
    refresh_model(storage, connection, true, info.model_id);
  });
}

// Returns the ids in caption order. An exception while reading gives an empty list, not the ids
// read so far.
std::vector<std::string> get_video_profiles(ProfileStorage& storage) {
  std::lock_guard lock(storage.get_mutex());
  try {
    Connection connection = storage.open_storage();
    Statement query = connection.prepare(
        "SELECT data FROM profiles WHERE (is_published = 1 OR ?) AND is_video_enabled = 1 ORDER BY caption ASC");
    query.bind(1, storage.is_test_mode());
    std::vector<std::string> ids;
    while (query.step()) {
      // Only the blob is filled in: the query selects no id column, so the id has to come from the
      // decoded data.
      ProfileRow row;
      row.data = query.column_blob(0);
      ids.push_back(profile_from_row(row).id);
    }
    return ids;
  } catch (const std::exception& e) {
    LUMIVANE_LOG("camera::get_video_profiles: %s", e.what());
    return {};
  }
}

}  // namespace lumivane::platform::camera
