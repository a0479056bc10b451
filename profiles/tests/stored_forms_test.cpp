// The forms that databases in users' folders already hold: each record's MessagePack, the schema
// SQLite keeps, and the rows the film and print writer stores. The expected texts were written by
// the code as it stood before the records shared their common members and the storages their
// column tables; any difference here means stored files no longer read back as they were written.

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "lumivane/profiles/camera_storage.hpp"
#include "lumivane/profiles/film_storage.hpp"
#include "support/test_support.hpp"

namespace {

using lumivane::sqlite::Connection;
using lumivane::test::dump_rows;
using lumivane::test::dump_schema;
using lumivane::test::hex;
using nlohmann::json;

namespace film = lumivane::common::profile;
namespace camera = lumivane::camera;

// with_shared_members fills the members that film and camera records have in common; the film's
// own are set here. The values call for different encodings: 4000000000 exceeds the signed 32-bit
// maximum of 2147483647, color_type is negative and expand_impact is a fraction.
film::ProfileInfo full_film_record() {
  film::ProfileInfo info = lumivane::test::with_shared_members(film::ProfileInfo{});
  info.download_count = 4000000000u;
  info.datetime = 1700000000;
  info.ISO_index = 7;
  info.expand_mode = -1;
  info.expand_impact = 0.1f;
  info.color_type = -2;
  info.film_type = 3;
  info.exports = {5, 6};
  return info;
}

// Beyond the shared members this sets three ids, each to a different letter, so that a mix-up
// between two of them would change the encoded bytes.
camera::ProfileInfo full_camera_record() {
  camera::ProfileInfo info = lumivane::test::with_shared_members(camera::ProfileInfo{});
  info.vendor_id = "v";
  info.model_id = "m";
  info.format_id = "f";
  return info;
}

template <typename Record>
std::vector<std::uint8_t> msgpack_of(const Record& record) {
  // to_json is found through the record's own namespace. The json object keeps its keys sorted, so
  // the bytes do not depend on the order in which members are declared or written.
  json j;
  to_json(j, record);
  return json::to_msgpack(j);
}

// Holds one encoding check with the record's type erased: both functions carry the record inside
// them, so film, camera, vendor and model records fit into one array. The expected text is
// hexadecimal and is not owned by the case, so it has to outlive it, as a string literal does.
struct EncodingCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> encode;
  /// Reads the bytes back and says whether that gives the record again.
  std::function<bool(const std::vector<std::uint8_t>&)> reads_back;
  const char* expected;
};

template <typename Record, typename Read>
EncodingCase encoding_case(const char* name, Record record, Read read, const char* expected) {
  // The lambdas capture the record by value because they are called after this function's
  // parameters are gone. reads_back passes the decoded json through read and compares with ==, so
  // a record type needs both a reader and an equality operator.
  return {name, [record] { return msgpack_of(record); },
          [record, read](const std::vector<std::uint8_t>& bytes) { return read(json::from_msgpack(bytes)) == record; },
          expected};
}

std::vector<std::uint8_t> from_hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  // Two digits make one byte, so "1f05" gives 31 and 5. The bound i + 1 < size stops before a lone
  // last digit, which is ignored. Empty text gives no bytes, and std::stoi throws on a pair from
  // which no digit can be read.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(StoredForms, RecordsEncodeAsTheyAlwaysHave) {
  const auto film_read = [](const json& j) { return film::ProfileInfo(j); };
  // Film records are built from json by their constructor, while a camera record has to exist
  // before from_json can fill it; the lambda hides that difference from encoding_case.
  const auto camera_read = [](const json& j) {
    camera::ProfileInfo info;
    from_json(j, info);
    return info;
  };
  // Film and camera records appear twice, once filled and once with defaults, so a changed default
  // value shows as well as a changed key or type. Adjacent literals join into one text, so the
  // line breaks inside an expected value carry no meaning.
  const EncodingCase cases[] = {
      encoding_case("film, every member set", full_film_record(), film_read,
          "de0016a949534f5f696e64657807a6617574686f72a161a763617074696f6ea746696c6d20ceb1aa636f6c6f725f7479"
          "7065fea86461746574696d65ce6553f100ab6465736372697074696f6ea164ae646f776e6c6f61645f636f756e74ceee"
          "6b2800ad657870616e645f696d70616374ca3dcccccdab657870616e645f6d6f6465ffa76578706f72747382a5636f75"
          "6e7405a566696c657306a966696c655f73697a65cf000000012a05f200a966696c6d5f7479706503a26964ab6c61623a"
          "66696c6d2dceb1b069735f70686f746f5f656e61626c6564c2ac69735f7075626c6973686564c3b069735f766964656f"
          "5f656e61626c6564c3aa6c6f63616c5f70617468b15c4c5554735c66696c6d5c612e6d6c7574aa6d61696e7461696e65"
          "72a16da87265766973696f6ece00011170a474616773a57431207432aa757064617465645f6174f4a375726cd9206874"
          "7470733a2f2f70726f66696c65732e696e76616c69642f703f7369673d31"),
      encoding_case("film, defaults", film::ProfileInfo{}, film_read,
          "de0016a949534f5f696e64657800a6617574686f72a0a763617074696f6ea0aa636f6c6f725f7479706500a864617465"
          "74696d6500ab6465736372697074696f6ea0ae646f776e6c6f61645f636f756e7400ad657870616e645f696d70616374"
          "ca00000000ab657870616e645f6d6f6465ffa76578706f72747382a5636f756e7400a566696c657300a966696c655f73"
          "697a6500a966696c6d5f7479706500a26964a0b069735f70686f746f5f656e61626c6564c3ac69735f7075626c697368"
          "6564c2b069735f766964656f5f656e61626c6564c3aa6c6f63616c5f70617468a0aa6d61696e7461696e6572a0a87265"
          "766973696f6e00a474616773a0aa757064617465645f617400a375726ca0"),
      encoding_case("camera, every member set", full_camera_record(), camera_read,
          "de0011a6617574686f72a161a763617074696f6ea746696c6d20ceb1ab6465736372697074696f6ea164a966696c655f"
          "73697a65cf000000012a05f200a9666f726d61745f6964a166a26964ab6c61623a66696c6d2dceb1b069735f70686f74"
          "6f5f656e61626c6564c2ac69735f7075626c6973686564c3b069735f766964656f5f656e61626c6564c3aa6c6f63616c"
          "5f70617468b15c4c5554735c66696c6d5c612e6d6c7574aa6d61696e7461696e6572a16da86d6f64656c5f6964a16da8"
          "7265766973696f6ece00011170a474616773a57431207432aa757064617465645f6174f4a375726cd92068747470733a"
          "2f2f70726f66696c65732e696e76616c69642f703f7369673d31a976656e646f725f6964a176"),
      encoding_case("camera, defaults", camera::ProfileInfo{}, camera_read,
          "de0011a6617574686f72a0a763617074696f6ea0ab6465736372697074696f6ea0a966696c655f73697a6500a9666f72"
          "6d61745f6964a0a26964a0b069735f70686f746f5f656e61626c6564c3ac69735f7075626c6973686564c2b069735f76"
          "6964656f5f656e61626c6564c3aa6c6f63616c5f70617468a0aa6d61696e7461696e6572a0a86d6f64656c5f6964a0a8"
          "7265766973696f6e00a474616773a0aa757064617465645f617400a375726ca0a976656e646f725f6964a0"),
      encoding_case("vendor", camera::Vendor{"v", "Vendor", "Cap", "Desc"}, camera::vendor_from_json,
          "84a763617074696f6ea3436170ab6465736372697074696f6ea444657363a26964a176a46e616d65a656656e646f72"),
      encoding_case("model", camera::Model{"m", "Model", "Cap", "Desc", {"f1", "f2"}, "v"}, camera::model_from_json,
          "86a763617074696f6ea3436170ab6465736372697074696f6ea444657363a7666f726d61747392a26631a26632a26964"
          "a16da46e616d65a54d6f64656ca976656e646f725f6964a176"),
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(c.encode()), c.expected);
    // Reading starts from the expected text and not from the bytes just encoded. An encoder and a
    // reader changed in step would still agree with each other, but not with what is already
    // stored.
    EXPECT_TRUE(c.reads_back(from_hex(c.expected)));
  }
}

// Matches updated_at only where a numeric default follows, for example DEFAULT 1700000000. The
// film tables declare the column without a default, so their lines pass through fresh_schema
// unchanged.
const std::regex kUpdatedAtDefault("\"updated_at\" INTEGER NOT NULL DEFAULT [0-9]+");

/// The schema of a fresh writable storage's database; the camera tables' updated_at default is the
/// time of the connection, shown as <now>.
template <typename Storage>
std::vector<std::string> fresh_schema(const lumivane::test::TempFolder& user) {
  { Storage storage(user.path(), false); }
  // The storage above lives in its own block, so it is destroyed before this connection opens and
  // the file holds what constructing it left behind. A Storage type must offer kFileName and a
  // constructor that takes the folder and a flag.
  Connection db(user / Storage::kFileName, Connection::Mode::read_only);
  std::vector<std::string> lines = dump_schema(db);
  for (std::string& line : lines) {
    line = std::regex_replace(line, kUpdatedAtDefault, "\"updated_at\" INTEGER NOT NULL DEFAULT <now>");
  }
  return lines;
}

TEST(StoredForms, FilmDatabaseSchemaIsAsItWas) {
  lumivane::test::TempFolder user;
  // The whole list is compared, so an index or column that is added, dropped, renamed or moved
  // fails the test. Entries stand in the order of the dump, indexes before tables and by name
  // within each. The unique index covers id together with revision, so one id may be stored in
  // several revisions; updated_at has no default and must be supplied with each insert.
  const std::vector<std::string> expected{
      "index idx_instance: CREATE INDEX \"idx_instance\" ON \"instance\" (\"index\")",
      "index idx_instance_hash: CREATE INDEX \"idx_instance_hash\" ON \"instance\" (\"hash\")",
      "index idx_profiles_actual: CREATE INDEX \"idx_profiles_actual\" ON \"profiles\" (\"hash\", "
      "\"is_actual\", \"db_version\")",
      "index idx_profiles_table_db_version: "
      "CREATE INDEX \"idx_profiles_table_db_version\" ON \"profiles\" (\"db_version\")",
      "index idx_profiles_table_hash: CREATE INDEX \"idx_profiles_table_hash\" ON \"profiles\" (\"hash\")",
      "index idx_profiles_table_id: CREATE UNIQUE INDEX \"idx_profiles_table_id\" ON \"profiles\" (\"id\", "
      "\"revision\")",
      "index idx_profiles_table_ordered_index: "
      "CREATE INDEX \"idx_profiles_table_ordered_index\" ON \"profiles\" (\"ordered_index\")",
      "index idx_time_keys_time: CREATE INDEX \"idx_time_keys_time\" ON \"time_keys\" (\"instance_id\", \"time\")",
      "table instance: CREATE TABLE \"instance\" (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, "
      "\"instance_id\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"hash\" INTEGER NOT NULL)",
      "table profiles: CREATE TABLE \"profiles\" (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, "
      "\"ordered_index\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"id\" TEXT NOT NULL, "
      "\"caption\" TEXT NOT NULL, \"hash\" INTEGER NOT NULL, \"revision\" INTEGER NOT NULL, "
      "\"is_actual\" INTEGER NOT NULL DEFAULT 1, \"data\" BLOB NOT NULL, "
      "\"db_version\" INTEGER NOT NULL DEFAULT 0, \"is_published\" INTEGER NOT NULL DEFAULT 0, "
      "\"is_video_enabled\" INTEGER NOT NULL DEFAULT 1, \"is_photo_enabled\" INTEGER NOT NULL DEFAULT 1, "
      "\"color_type\" INTEGER NOT NULL DEFAULT 0, \"film_type\" INTEGER NOT NULL DEFAULT 0)",
      "table time_keys: CREATE TABLE \"time_keys\" (\"index\" INTEGER PRIMARY KEY UNIQUE NOT NULL, "
      "\"instance_id\" INTEGER NOT NULL, \"updated_at\" INTEGER NOT NULL, \"hash\" INTEGER NOT NULL, "
      "\"time\" INTEGER NOT NULL)",
  };
  EXPECT_EQ(fresh_schema<lumivane::platform::film::ProfileStorage>(user), expected);
}

TEST(StoredForms, CameraDatabaseSchemaIsAsItWas) {
  lumivane::test::TempFolder user;
  // Rows here are keyed by text ids, and profiles are also unique by vendor_id, model_id and
  // format_id together. The indexes SQLite makes by itself for the text keys are not part of the
  // list. Unlike in the film table, is_video_enabled and is_photo_enabled default to 0, so an
  // insert that leaves them out stores 0 in both.
  const std::vector<std::string> expected{
      "index idx_format_name: CREATE INDEX \"idx_format_name\" ON \"formats\" (\"name\")",
      "index idx_format_vendor_id: CREATE INDEX \"idx_format_vendor_id\" ON \"formats\" (\"vendor_id\")",
      "index idx_model_name: CREATE INDEX \"idx_model_name\" ON \"models\" (\"name\")",
      "index idx_model_vendor_id: CREATE INDEX \"idx_model_vendor_id\" ON \"models\" (\"vendor_id\")",
      "index idx_profile_caption: CREATE INDEX \"idx_profile_caption\" ON \"profiles\" (\"caption\")",
      "index idx_profile_id: CREATE UNIQUE INDEX \"idx_profile_id\" ON \"profiles\" (\"vendor_id\", "
      "\"model_id\", \"format_id\")",
      "index idx_profiles_table_hash: CREATE INDEX \"idx_profiles_table_hash\" ON \"profiles\" (\"hash\")",
      "index idx_vendor_name: CREATE INDEX \"idx_vendor_name\" ON \"vendors\" (\"name\")",
      "table formats: CREATE TABLE \"formats\" (\"id\" TEXT PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, "
      "\"vendor_id\" TEXT NOT NULL, \"is_published\" INTEGER NOT NULL DEFAULT 0, "
      "\"updated_at\" INTEGER NOT NULL DEFAULT <now>, \"data\" BLOB NOT NULL)",
      "table models: CREATE TABLE \"models\" (\"id\" TEXT PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, "
      "\"vendor_id\" TEXT NOT NULL, \"is_published\" INTEGER NOT NULL DEFAULT 0, "
      "\"updated_at\" INTEGER NOT NULL DEFAULT <now>, \"data\" BLOB NOT NULL)",
      "table profiles: CREATE TABLE \"profiles\" (\"id\" TEXT PRIMARY KEY NOT NULL, "
      "\"hash\" INTEGER NOT NULL DEFAULT 0, \"caption\" TEXT NOT NULL, "
      "\"is_published\" INTEGER NOT NULL DEFAULT 0, \"is_video_enabled\" INTEGER NOT NULL DEFAULT 0, "
      "\"is_photo_enabled\" INTEGER NOT NULL DEFAULT 0, \"db_version\" INTEGER NOT NULL DEFAULT 0, "
      "\"updated_at\" INTEGER NOT NULL DEFAULT <now>, \"vendor_id\" TEXT NOT NULL, "
      "\"model_id\" TEXT NOT NULL, \"format_id\" TEXT NOT NULL, \"revision\" INTEGER NOT NULL, "
      "\"data\" BLOB NOT NULL)",
      "table vendors: CREATE TABLE \"vendors\" (\"id\" TEXT PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, "
      "\"is_published\" INTEGER NOT NULL DEFAULT 0, \"updated_at\" INTEGER NOT NULL DEFAULT <now>, "
      "\"data\" BLOB NOT NULL)",
  };
  EXPECT_EQ(fresh_schema<lumivane::platform::camera::ProfileStorage>(user), expected);
}

TEST(StoredForms, FilmRowsAreWrittenAsTheyWere) {
  lumivane::test::TempFolder user;
  lumivane::test::ScopedEnv no_test_mode{"LUMIVANE_TEST_MODE_PROFILES", nullptr};
  film::ProfileInfo unlisted = lumivane::test::film_record("lab:second", 2);
  unlisted.color_type = 1;
  unlisted.film_type = 2;
  unlisted.is_video_enabled = false;
  const film::ProfileInfo records[] = {full_film_record(), unlisted, lumivane::test::film_record("lab:third", 1)};
  // The stored time cannot be predicted, so it is bracketed: with before at 100 and after at 101,
  // an updated_at of 100 or 101 passes. The two readings have to enclose the block that writes.
  const std::int64_t before = lumivane::test::seconds_now();
  {
    lumivane::platform::film::ProfileStorage storage(user.path(), false);
    for (const film::ProfileInfo& record : records) ASSERT_FALSE(storage.update_profile_locked(record, false));
  }
  const std::int64_t after = lumivane::test::seconds_now();
  Connection db(user / lumivane::platform::film::ProfileStorage::kFileName, Connection::Mode::read_only);
  // The data column holds each record's encoding, which the test above pins; updated_at the time
  // of the store.
  const auto expect_data = [&] {
    // This body runs once after the writes and once after the reopening, through the same
    // connection. The assertion leaves only the lambda when a record is missing; the test itself
    // goes on.
    for (const film::ProfileInfo& record : records) {
      auto query = db.prepare("SELECT data, updated_at FROM profiles WHERE id = ?");
      query.bind(1, record.id);
      ASSERT_TRUE(query.step()) << record.id;
      EXPECT_EQ(hex(query.column_blob(0)), hex(msgpack_of(record))) << record.id;
      EXPECT_GE(query.column_int64(1), before);
      EXPECT_LE(query.column_int64(1), after);
    }
  };
  expect_data();
  // SQLite integers are signed, so an unsigned 64-bit hash of 2^63 or more shows as negative:
  // 11806937976936381974 is stored as -6639806096773169642. The index values 1 to 3 follow the
  // order in which the records were stored.
  const std::vector<std::string> stored{
      "index=1 ordered_index=0 updated_at=* id='lab:film-\xCE\xB1' caption='Film \xCE\xB1' hash=-3889467131869589558 "
      "revision=4464 is_actual=1 data=* db_version=180 is_published=1 is_video_enabled=1 is_photo_enabled=0 "
      "color_type=-2 film_type=3",
      "index=2 ordered_index=0 updated_at=* id='lab:second' caption='Caption lab:second' hash=-6639806096773169642 "
      "revision=2 is_actual=1 data=* db_version=180 is_published=1 is_video_enabled=0 is_photo_enabled=1 "
      "color_type=1 film_type=2",
      "index=3 ordered_index=1 updated_at=* id='lab:third' caption='Caption lab:third' hash=5598555616900873035 "
      "revision=1 is_actual=1 data=* db_version=180 is_published=1 is_video_enabled=1 is_photo_enabled=1 "
      "color_type=0 film_type=0",
  };
  // The time differs from run to run and the blob is compared by expect_data, so dump_rows shows
  // both columns as *; the remaining columns must match exactly.
  EXPECT_EQ(dump_rows(db, "profiles", "\"index\"", {"updated_at", "data"}), stored);

  // A writable open finds none of the files and writes every row back as unusable.
  lumivane::platform::film::ProfileStorage reopened(user.path(), false);
  // The refresh must leave the records themselves alone: the blobs still equal the original
  // encoding, and updated_at still lies in the range measured around the first store.
  expect_data();
  std::vector<std::string> refreshed = stored;
  // Each expected row changes in this one field; 11 is the length of is_actual=1. If a row lacked
  // that text, find would return npos and replace would throw std::out_of_range.
  for (std::string& row : refreshed) row.replace(row.find("is_actual=1"), 11, "is_actual=0");
  EXPECT_EQ(dump_rows(db, "profiles", "\"index\"", {"updated_at", "data"}), refreshed);
}

}  // namespace
