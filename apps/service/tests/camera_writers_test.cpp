/*
 * Checks how writes of camera profiles and of their reference tables (vendors, models, formats)
 * end up in a user's database, reading the tables back with plain SQL. A test calls open() first,
 * since it sets the storage pointer that the helpers and writers use. The published flags of the
 * reference tables are worked out from the stored profiles, so the tests write profiles and
 * references in both orders and expect the flags to agree. The remaining tests cover the video
 * profile list, the exact stored rows and the refusal of writes to a read-only storage.
 */
#include "lumivane/service/camera_writers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "lumivane/profiles/user.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"

namespace lumivane::platform::camera {
namespace {

using service_test::ScopedUserLocal;

// An empty caption falls back to the id. Each record starts at revision 1, and a test that needs
// another revision sets it on the result.
lumivane::camera::ProfileInfo profile(const std::string& id, const std::string& vendor, const std::string& model,
                                      const std::string& format, bool published, bool video,
                                      const std::string& caption = "") {
  lumivane::camera::ProfileInfo p;
  p.id = id;
  p.caption = caption.empty() ? id : caption;
  p.vendor_id = vendor;
  p.model_id = model;
  p.format_id = format;
  p.is_published = published;
  p.is_video_enabled = video;
  p.revision = 1;
  return p;
}

// Vendors and models are fixed and only the formats vary, so a test can drop a format by leaving
// it out. Vendor v4 has no model, format or profile and shows what happens to an entry nothing
// refers to.
lumivane::camera::References references(std::vector<std::string> formats) {
  lumivane::camera::References r;
  for (const char* v : {"v1", "v2", "v3", "v4"}) r.vendors.push_back({v, std::string("name ") + v, "", ""});
  // Repeats the id v1 under another name, so that a test can tell which of the two rows was kept.
  r.vendors.push_back({"v1", "second name", "", ""});
  const char* const models[][2] = {{"m1", "v1"}, {"m2", "v2"}, {"m3", "v3"}};
  for (const auto& m : models) r.models.push_back({m[0], "", "", "", {}, m[1]});
  // Format "fN" belongs to vendor "vN".
  for (const auto& f : formats) {
    // Only the first character changes, so "f2" gives "v2". The names must therefore not be empty.
    std::string vendor = f;
    vendor[0] = 'v';
    r.formats.push_back({f, 1, vendor, {}, f, ""});
  }
  return r;
}

class CameraWritersTest : public ::testing::Test {
 protected:
  // The variable has to be set before the User is constructed and is removed right after, so that
  // it does not reach later tests in the same process.
  void open(bool test_mode = false) {
    if (test_mode) ::setenv("LUMIVANE_TEST_MODE_PROFILES", "", 1);
    user_ = std::make_shared<User>("camera-writers-test", 0);
    ::unsetenv("LUMIVANE_TEST_MODE_PROFILES");
    storage_ = user_->get_camera_storage();
  }

  /// id -> is_published of a table.
  std::map<std::string, bool> flags(const std::string& table) {
    // The table name is joined into the statement because SQL cannot bind a name as a parameter.
    // The result is a map, so comparisons do not depend on the order of the rows.
    auto connection = storage_->open_storage();
    auto query = connection.prepare("SELECT id, is_published FROM " + table);
    std::map<std::string, bool> out;
    while (query.step()) out[query.column_text(0)] = query.column_bool(1);
    return out;
  }

  // The three profiles cover the cases that matter for the flags: p1 is published with video, p2
  // has video but is not published, p3 is published without video. A failed ASSERT here leaves
  // only this helper, not the calling test.
  void store_fixture() {
    ASSERT_FALSE(update_profile(*storage_, profile("p1", "v1", "m1", "f1", true, true)));
    ASSERT_FALSE(update_profile(*storage_, profile("p2", "v2", "m2", "f2", false, true)));
    ASSERT_FALSE(update_profile(*storage_, profile("p3", "v3", "m3", "f3", true, false)));
  }

  // Declared first, so it is set up before any User exists and is destroyed after user_.
  ScopedUserLocal local_;
  std::shared_ptr<User> user_;
  // Not owned here: it comes from user_, and stays null until open() has run.
  ProfileStorage* storage_ = nullptr;
};

TEST_F(CameraWritersTest, ReferencesReplaceTheTablesAndFollowTheProfiles) {
  open();
  // The profiles are stored while the reference tables are still empty, so update_references has
  // to work out the flags from profiles that are already there.
  store_fixture();
  ASSERT_FALSE(update_references(*storage_, references({"f1", "f2", "f3"})));
  using Flags = std::map<std::string, bool>;
  // Published video profiles publish their vendor with its formats; models follow any published profile.
  EXPECT_EQ(flags("vendors"), (Flags{{"v1", true}, {"v2", false}, {"v3", false}, {"v4", false}}));
  // Format f3 stays unpublished although p3 is published, because p3 has no video. Model m3 below
  // is published all the same.
  EXPECT_EQ(flags("formats"), (Flags{{"f1", true}, {"f2", false}, {"f3", false}}));
  EXPECT_EQ(flags("models"), (Flags{{"m1", true}, {"m2", false}, {"m3", true}}));
  ASSERT_EQ(storage_->get_vendors().size(), 1u);
  EXPECT_EQ(storage_->get_vendors()[0].name, "name v1");  // a repeated id keeps its first row

  // A format that is no longer referenced takes its published profiles with it.
  ASSERT_FALSE(update_references(*storage_, references({"f2", "f3"})));
  // The row of p1 stays and only its flag is cleared. p3 keeps its flag because f3 is still in the
  // list.
  EXPECT_EQ(flags("profiles"), (Flags{{"p1", false}, {"p2", false}, {"p3", true}}));
  EXPECT_EQ(flags("formats"), (Flags{{"f2", false}, {"f3", false}}));
}

TEST_F(CameraWritersTest, ProfileWritesMoveTheirVendorAndModel) {
  open();
  store_fixture();
  // The reverse of the test before: the references are in place, and each later profile write has
  // to move the flags by itself.
  ASSERT_FALSE(update_references(*storage_, references({"f1", "f2", "f3"})));

  // The same id and revision as in the fixture, now published: the write still takes effect.
  ASSERT_FALSE(update_profile(*storage_, profile("p2", "v2", "m2", "f2", true, true)));
  EXPECT_TRUE(flags("vendors")["v2"]);
  EXPECT_TRUE(flags("formats")["f2"]);
  EXPECT_TRUE(flags("models")["m2"]);

  // p1 is the only profile of v1, m1 and f1, so withdrawing it leaves nothing that would keep them
  // published.
  auto withdrawn = profile("p1", "v1", "m1", "f1", false, true);
  withdrawn.revision = 4;
  ASSERT_FALSE(update_profile(*storage_, withdrawn));
  EXPECT_FALSE(flags("vendors")["v1"]);
  EXPECT_FALSE(flags("formats")["f1"]);
  EXPECT_FALSE(flags("models")["m1"]);
  // Withdrawing keeps the row, so three remain, yet get_profile no longer returns p1.
  EXPECT_EQ(flags("profiles").size(), 3u);
  EXPECT_FALSE(storage_->get_profile("p1").has_value());
  EXPECT_EQ(storage_->get_profile("p2")->vendor_id, "v2");
}

TEST_F(CameraWritersTest, TestModePublishesEveryReferencedVendorAndModel) {
  open(true);
  ASSERT_TRUE(storage_->is_test_mode());
  store_fixture();
  ASSERT_FALSE(update_references(*storage_, references({"f1", "f2", "f3"})));
  using Flags = std::map<std::string, bool>;
  // In test mode p2 counts although it is not published, so v2 turns true. Video is still
  // required: v3 stays false, as does v4, which has no profile.
  EXPECT_EQ(flags("vendors"), (Flags{{"v1", true}, {"v2", true}, {"v3", false}, {"v4", false}}));
  EXPECT_EQ(flags("models"), (Flags{{"m1", true}, {"m2", true}, {"m3", true}}));
}

TEST_F(CameraWritersTest, VideoProfilesByCaptionAndNothingOnDamage) {
  open();
  ASSERT_FALSE(update_profile(*storage_, profile("z", "v1", "m1", "f1", true, true, "Alpha")));
  ASSERT_FALSE(update_profile(*storage_, profile("a", "v1", "m1", "f2", true, true, "Beta")));
  ASSERT_FALSE(update_profile(*storage_, profile("h", "v1", "m1", "f3", false, true, "Aardvark")));
  ASSERT_FALSE(update_profile(*storage_, profile("n", "v1", "m1", "f4", true, false, "A")));
  // The ids are in the opposite order to the captions, which proves the sort is by caption.
  // "Aardvark" is unpublished and "A" has no video, so both are left out.
  EXPECT_EQ(get_video_profiles(*storage_), (std::vector<std::string>{"z", "a"}));

  // The data column holds MessagePack, and 0xc1 is a byte that format never uses, so the record
  // cannot be decoded. One such row empties the whole list, not just its own entry.
  storage_->open_storage().prepare("UPDATE profiles SET data = ? WHERE id = 'a'").bind(1, sqlite::Blob{0xc1}).run();
  EXPECT_TRUE(get_video_profiles(*storage_).empty());
}

// The rows as the writers have always stored them, which stored databases hold. Times of the
// write show as *; the profile's data column holds its record's encoding, which the profile
// library's tests pin.
TEST_F(CameraWritersTest, RowsKeepTheirStoredForm) {
  open();
  lumivane::camera::References refs;
  refs.vendors.push_back({"v1", "Vendor One", "Cap", "Desc"});
  refs.models.push_back({"m1", "Model One", "", "", {"f1"}, "v1"});
  refs.formats.push_back({"f1", 3, "v1", {"raw"}, "Format One", "Text"});
  const std::int64_t before = test::seconds_now();
  ASSERT_FALSE(update_references(*storage_, refs));
  const std::int64_t after = test::seconds_now();
  auto record = profile("lab:cam-\xCE\xB1", "v1", "m1", "f1", true, true, "Cam \xCE\xB1");
  // A revision above 65535 and a file size above 4294967295 would show any narrowing to 16 or 32
  // bits. The negative time shows that a profile keeps the time it was given.
  record.revision = 70000;
  record.updated_at = -5;
  record.is_photo_enabled = false;
  record.file_size = 5000000000u;
  ASSERT_FALSE(update_profile(*storage_, record));

  auto db = storage_->open_storage();
  using Rows = std::vector<std::string>;
  EXPECT_EQ(test::dump_rows(db, "profiles", "id", {"data"}),
            (Rows{"id='lab:cam-\xCE\xB1' hash=-3387275286938955019 caption='Cam \xCE\xB1' is_published=1 is_video_enabled=1 "
                  "is_photo_enabled=0 db_version=180 updated_at=-5 vendor_id='v1' model_id='m1' format_id='f1' "
                  "revision=70000 data=*"}));
  auto data = db.prepare("SELECT data FROM profiles");
  ASSERT_TRUE(data.step());
  // The column must match the library's own encoding of the record byte for byte.
  EXPECT_EQ(data.column_blob(0), nlohmann::json::to_msgpack(nlohmann::json(record)));

  EXPECT_EQ(test::dump_rows(db, "vendors", "id", {"updated_at"}),
            (Rows{"id='v1' name='Vendor One' is_published=1 updated_at=* data=X'84A763617074696F6EA3436170AB646573637269"
                  "7074696F6EA444657363A26964A27631A46E616D65AA56656E646F72204F6E65'"}));
  EXPECT_EQ(test::dump_rows(db, "models", "id", {"updated_at"}),
            (Rows{"id='m1' name='Model One' vendor_id='v1' is_published=1 updated_at=* data=X'86A763617074696F6EA0AB"
                  "6465736372697074696F6EA0A7666F726D61747391A26631A26964A26D31A46E616D65A94D6F64656C204F6E65A976656E"
                  "646F725F6964A27631'"}));
  EXPECT_EQ(test::dump_rows(db, "formats", "id", {"updated_at"}),
            (Rows{"id='f1' name='Format One' vendor_id='v1' is_published=1 updated_at=* data=X'86AB6465736372697074"
                  "696F6EA454657874A26964A26631A46E616D65AA466F726D6174204F6E65A87265766973696F6E03A5747970657391A372"
                  "6177A976656E646F725F6964A27631'"}));
  for (const char* table : {"vendors", "models", "formats"}) {
    auto written = db.prepare(std::string("SELECT updated_at FROM ") + table);
    ASSERT_TRUE(written.step());
    // The times are whole seconds, so a write within the same second equals both bounds. That is
    // why the comparisons include them.
    EXPECT_GE(written.column_int64(0), before) << table;
    EXPECT_LE(written.column_int64(0), after) << table;
  }
}

TEST_F(CameraWritersTest, ReadOnlyStorageRefusesWrites) {
  {
    User writable("camera-writers-test", 0);  // creates the database
  }
  User read_only("camera-writers-test", UserFlag::kCameraProfilesReadOnly);
  auto* storage = read_only.get_camera_storage();
  // Both writes run while the list is built, before the first check, and both must give the same
  // error.
  for (const Error& error : {update_profile(*storage, profile("p", "v", "m", "f", true, true)),
                             update_references(*storage, references({"f1"}))}) {
    EXPECT_EQ(error.value(), kParseFailed);
    EXPECT_EQ(error.message(), "Profile db is read only");
  }
}

}  // namespace
}  // namespace lumivane::platform::camera
