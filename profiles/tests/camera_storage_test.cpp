/*
 * Tests the camera profile storage on real SQLite files in a temporary folder. The fixture first
 * opens a writable storage so that the schema exists, then the tests put rows in through separate
 * raw connections and read them back through a new storage. Listings return a plain vector and
 * report trouble through an optional Error, while a lookup by id returns either the profile or an
 * error. The tests cover both paths, with good, hidden, damaged and absent data.
 */
#include <gtest/gtest.h>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/profiles/camera_storage.hpp"
#include "support/test_support.hpp"

namespace {

using lumivane::platform::camera::ProfileStorage;
using lumivane::sqlite::Blob;
using lumivane::sqlite::Connection;
using lumivane::sqlite::Statement;

// The defaults describe a published, video-enabled profile. The tests fill it by position, so the
// order of the fields matters.
struct StoredProfile {
  std::string id;
  std::string caption;
  std::string vendor;
  std::string model;
  std::string format;
  bool published = true;
  bool video = true;
  int db_version = 180;
  std::int64_t hash = -1;  ///< -1: the id's hash
};

class CameraStorage : public ::testing::Test {
 protected:
  // Constructing the writable storage creates the database and its tables; the object is gone
  // again before the test body starts.
  void SetUp() override { ProfileStorage create(user.path(), false); }

  Connection raw() { return Connection(user / ProfileStorage::kFileName, Connection::Mode::read_write_create); }

  void insert(const StoredProfile& p) {
    lumivane::camera::ProfileInfo info;
    info.id = p.id;
    info.caption = p.caption;
    info.vendor_id = p.vendor;
    info.model_id = p.model;
    info.format_id = p.format;
    info.is_published = p.published;
    info.is_video_enabled = p.video;
    // The row is derived from the info, so the columns and the encoded data agree. The version and
    // hash are then overridden to imitate rows written earlier.
    lumivane::platform::camera::ProfileRow row(info);
    row.db_version = p.db_version;
    if (p.hash != -1) row.hash = p.hash;
    Connection db = raw();
    // The values are bound by position, so the column list and the bind_all arguments must keep
    // the same order.
    db.prepare("INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, db_version,"
               " updated_at, vendor_id, model_id, format_id, revision, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(row.id, row.hash, row.caption, row.is_published, row.is_video_enabled, row.is_photo_enabled,
                  row.db_version, row.updated_at, row.vendor_id, row.model_id, row.format_id, row.revision, row.data)
        .run();
  }

  void insert_vendor(const std::string& id, const std::string& name, bool published) {
    lumivane::platform::camera::VendorRow row(lumivane::camera::Vendor{id, name, name, ""});
    Connection db = raw();
    db.prepare("INSERT INTO vendors (id, name, is_published, updated_at, data) VALUES (?, ?, ?, ?, ?)")
        .bind_all(row.id, row.name, published, row.updated_at, row.data)
        .run();
  }

  // Takes the encoded data as raw bytes so that a test can store a damaged record. The id doubles
  // as the name, and the row is published.
  void insert_model(const std::string& id, const std::string& vendor, const Blob& data) {
    Connection db = raw();
    db.prepare("INSERT INTO models (id, name, vendor_id, is_published, updated_at, data) VALUES (?, ?, ?, 1, 0, ?)")
        .bind_all(id, id, vendor, data)
        .run();
  }

  lumivane::test::TempFolder user;
  // Keeps a test mode set in the surrounding environment from making unpublished rows visible.
  lumivane::test::ScopedEnv no_test_mode{"LUMIVANE_TEST_MODE_PROFILES", nullptr};
};

// Names come back sorted, while the profile columns are listed in the order of the table. A change
// to the declared schema has to be repeated here.
TEST_F(CameraStorage, FreshDatabaseGetsExactlyTheDeclaredSchema) {
  Connection db = raw();
  EXPECT_EQ(lumivane::sqlite::table_names(db),
            (std::vector<std::string>{"formats", "models", "profiles", "vendors"}));
  EXPECT_EQ(lumivane::sqlite::index_names(db),
            (std::vector<std::string>{"idx_format_name", "idx_format_vendor_id", "idx_model_name",
                                      "idx_model_vendor_id", "idx_profile_caption", "idx_profile_id",
                                      "idx_profiles_table_hash", "idx_vendor_name"}));
  Statement columns = db.prepare("SELECT group_concat(name, ',') FROM pragma_table_info('profiles')");
  columns.step();
  EXPECT_EQ(columns.column_text(0),
            "id,hash,caption,is_published,is_video_enabled,is_photo_enabled,db_version,updated_at,vendor_id,model_id,"
            "format_id,revision,data");
}

// Both rows start with hash 0. Opening the storage for writing fills in the one with version 180
// and leaves the one with version 181 at 0.
TEST_F(CameraStorage, WritableOpenFillsMissingHashesOfOlderRowsOnly) {
  insert({"old", "Old", "v", "m", "f1", true, true, 180, 0});
  insert({"new", "New", "v", "m", "f2", true, true, 181, 0});
  ProfileStorage storage(user.path(), false);
  Connection db = raw();
  Statement s = db.prepare("SELECT id, hash FROM profiles ORDER BY id");
  ASSERT_TRUE(s.step());
  // The rows are sorted by id, so "new" comes before "old".
  EXPECT_EQ(s.column_text(0), "new");
  EXPECT_EQ(s.column_int64(1), 0);
  ASSERT_TRUE(s.step());
  // SQLite integers are signed, so the unsigned 64-bit hash is compared in its signed form.
  EXPECT_EQ(s.column_int64(1), lumivane::to_signed_id(lumivane::fnv1a_64("old")));
  EXPECT_TRUE(storage.get_profile("old"));
}

// The rows go in as Zeta, Alpha, Hidden, so the expected order cannot come from insertion. Hidden
// shows up once test mode is on.
TEST_F(CameraStorage, VendorsAreSortedAndPublishedUnlessInTestMode) {
  insert_vendor("z", "Zeta", true);
  insert_vendor("a", "Alpha", true);
  insert_vendor("h", "Hidden", false);
  auto names = [](const std::vector<lumivane::camera::Vendor>& vendors) {
    std::vector<std::string> result;
    for (const auto& v : vendors) result.push_back(v.name);
    return result;
  };
  EXPECT_EQ(names(ProfileStorage(user.path(), true).get_vendors()), (std::vector<std::string>{"Alpha", "Zeta"}));
  lumivane::test::ScopedEnv test_mode("LUMIVANE_TEST_MODE_PROFILES", "1");
  EXPECT_EQ(names(ProfileStorage(user.path(), true).get_vendors()),
            (std::vector<std::string>{"Alpha", "Hidden", "Zeta"}));
}

// Of five rows, "photo" fails the video flag, "other" has another model and "draft" is
// unpublished, which leaves p1 and p2. The formats differ because a vendor, model and format may
// occur together just once.
TEST_F(CameraStorage, ProfilesOfAModelAreVideoEnabledButLookupIgnoresThatFlag) {
  insert({"p2", "B profile", "v", "m", "f1"});
  insert({"p1", "A profile", "v", "m", "f2"});
  insert({"photo", "C photo", "v", "m", "f3", true, false});
  insert({"other", "D other", "v", "m2", "f4"});
  insert({"draft", "E draft", "v", "m", "f5", false});
  ProfileStorage storage(user.path(), true);
  std::vector<std::string> ids;
  for (const auto& p : storage.get_profiles("v", "m")) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_TRUE(storage.get_profile("photo"));
  // The lookup does refuse unpublished profiles, with the same error as for one that does not
  // exist.
  auto draft = storage.get_profile("draft");
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().value(), 602);
  EXPECT_EQ(draft.error().message(), "Camera profile has not been found...");
}

TEST_F(CameraStorage, OneUndecodableRowEmptiesTheWholeList) {
  nlohmann::json json;
  to_json(json, lumivane::camera::Model{"m1", "M1", "", "", {"f"}, "v"});
  insert_model("m1", "v", Blob(nlohmann::json::to_msgpack(json)));
  ProfileStorage storage(user.path(), true);
  ASSERT_EQ(storage.get_models("v").size(), 1u);
  EXPECT_EQ(storage.get_models("v")[0].formats, std::vector<std::string>{"f"});
  // The first model is still intact, yet the same listing that returned it a moment ago now comes
  // back empty.
  insert_model("m2", "v", Blob{0xc1});  // 0xc1 is never valid MessagePack
  lumivane::Error failure;
  EXPECT_TRUE(storage.get_models("v", &failure).empty());
  EXPECT_EQ(failure.value(), 400);  // the empty list is a failure the caller can show
}

// A record that exists but cannot be decoded gives code 400, which keeps it apart from the 602 of
// a profile that was not found.
TEST_F(CameraStorage, DamagedProfileDataIsAFailureOfTheLookup) {
  insert({"p", "P", "v", "m", "f"});
  { raw().prepare("UPDATE profiles SET data = ?").bind_all(Blob{0xc1}).run(); }
  auto found = ProfileStorage(user.path(), true).get_profile("p");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().value(), 400);
  EXPECT_FALSE(found.error().message().empty());
}

// The ids and captions differ, so the clash comes from the shared vendor, model and format.
TEST_F(CameraStorage, OneProfilePerVendorModelAndFormat) {
  insert({"p1", "A", "v", "m", "f"});
  EXPECT_THROW(insert({"p2", "B", "v", "m", "f"}), lumivane::sqlite::Exception);
}

TEST_F(CameraStorage, ListingsOfADamagedDatabaseSayWhy) {
  // Overwrites the database made in SetUp with text that is not a SQLite file. The storage must
  // still construct, and the three listings must each name the file in their error.
  lumivane::test::write_text(user / ProfileStorage::kFileName, std::string(4096, 'x'));
  ProfileStorage storage(user.path(), true);
  lumivane::Error vendors, models, profiles;
  EXPECT_TRUE(storage.get_vendors(&vendors).empty());
  EXPECT_TRUE(storage.get_models("v", &models).empty());
  EXPECT_TRUE(storage.get_profiles("v", "m", -1, &profiles).empty());
  for (const lumivane::Error& failure : {vendors, models, profiles}) {
    EXPECT_EQ(failure.value(), 400);
    EXPECT_NE(failure.message().find(ProfileStorage::kFileName), std::string::npos) << failure.message();
  }
}

TEST_F(CameraStorage, ReadOnlyStorageOnMissingDatabase) {
  // A folder of its own is needed, since SetUp has already put a database into the fixture's
  // folder.
  lumivane::test::TempFolder empty;
  ProfileStorage storage(empty.path(), true);
  lumivane::Error failure;
  EXPECT_TRUE(storage.get_vendors(&failure).empty());
  EXPECT_FALSE(failure) << "nothing downloaded yet is no failure";
  // Unlike the listings, a lookup does report the absent database as an error. The last check
  // makes sure that reading did not create the file.
  EXPECT_EQ(storage.get_profile("p").error().value(), 400);
  EXPECT_FALSE(lumivane::test::file_exists(empty / ProfileStorage::kFileName));
}

}  // namespace
