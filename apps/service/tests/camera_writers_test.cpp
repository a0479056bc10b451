#include "lumivane/service/camera_writers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "lumivane/profiles/user.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::platform::camera {
namespace {

using service_test::ScopedUserLocal;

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

lumivane::camera::References references(std::vector<std::string> formats) {
  lumivane::camera::References r;
  for (const char* v : {"v1", "v2", "v3", "v4"}) r.vendors.push_back({v, std::string("name ") + v, "", ""});
  r.vendors.push_back({"v1", "second name", "", ""});
  const char* const models[][2] = {{"m1", "v1"}, {"m2", "v2"}, {"m3", "v3"}};
  for (const auto& m : models) r.models.push_back({m[0], "", "", "", {}, m[1]});
  // Format "fN" belongs to vendor "vN".
  for (const auto& f : formats) {
    std::string vendor = f;
    vendor[0] = 'v';
    r.formats.push_back({f, 1, vendor, {}, f, ""});
  }
  return r;
}

class CameraWritersTest : public ::testing::Test {
 protected:
  void open(bool test_mode = false) {
    if (test_mode) ::setenv("LUMIVANE_TEST_MODE_PROFILES", "", 1);
    user_ = std::make_shared<User>("camera-writers-test", 0);
    ::unsetenv("LUMIVANE_TEST_MODE_PROFILES");
    storage_ = user_->get_camera_storage();
  }

  /// id -> is_published of a table.
  std::map<std::string, bool> flags(const std::string& table) {
    auto connection = storage_->open_storage();
    auto query = connection.prepare("SELECT id, is_published FROM " + table);
    std::map<std::string, bool> out;
    while (query.step()) out[query.column_text(0)] = query.column_bool(1);
    return out;
  }

  void store_fixture() {
    ASSERT_FALSE(update_profile(*storage_, profile("p1", "v1", "m1", "f1", true, true)));
    ASSERT_FALSE(update_profile(*storage_, profile("p2", "v2", "m2", "f2", false, true)));
    ASSERT_FALSE(update_profile(*storage_, profile("p3", "v3", "m3", "f3", true, false)));
  }

  ScopedUserLocal local_;
  std::shared_ptr<User> user_;
  ProfileStorage* storage_ = nullptr;
};

TEST_F(CameraWritersTest, ReferencesReplaceTheTablesAndFollowTheProfiles) {
  open();
  store_fixture();
  ASSERT_FALSE(update_references(*storage_, references({"f1", "f2", "f3"})));
  using Flags = std::map<std::string, bool>;
  // Published video profiles publish their vendor with its formats; models follow any published profile.
  EXPECT_EQ(flags("vendors"), (Flags{{"v1", true}, {"v2", false}, {"v3", false}, {"v4", false}}));
  EXPECT_EQ(flags("formats"), (Flags{{"f1", true}, {"f2", false}, {"f3", false}}));
  EXPECT_EQ(flags("models"), (Flags{{"m1", true}, {"m2", false}, {"m3", true}}));
  ASSERT_EQ(storage_->get_vendors().size(), 1u);
  EXPECT_EQ(storage_->get_vendors()[0].name, "name v1");  // a repeated id keeps its first row

  // A format that is no longer referenced takes its published profiles with it.
  ASSERT_FALSE(update_references(*storage_, references({"f2", "f3"})));
  EXPECT_EQ(flags("profiles"), (Flags{{"p1", false}, {"p2", false}, {"p3", true}}));
  EXPECT_EQ(flags("formats"), (Flags{{"f2", false}, {"f3", false}}));
}

TEST_F(CameraWritersTest, ProfileWritesMoveTheirVendorAndModel) {
  open();
  store_fixture();
  ASSERT_FALSE(update_references(*storage_, references({"f1", "f2", "f3"})));

  ASSERT_FALSE(update_profile(*storage_, profile("p2", "v2", "m2", "f2", true, true)));
  EXPECT_TRUE(flags("vendors")["v2"]);
  EXPECT_TRUE(flags("formats")["f2"]);
  EXPECT_TRUE(flags("models")["m2"]);

  auto withdrawn = profile("p1", "v1", "m1", "f1", false, true);
  withdrawn.revision = 4;
  ASSERT_FALSE(update_profile(*storage_, withdrawn));
  EXPECT_FALSE(flags("vendors")["v1"]);
  EXPECT_FALSE(flags("formats")["f1"]);
  EXPECT_FALSE(flags("models")["m1"]);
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
  EXPECT_EQ(flags("vendors"), (Flags{{"v1", true}, {"v2", true}, {"v3", false}, {"v4", false}}));
  EXPECT_EQ(flags("models"), (Flags{{"m1", true}, {"m2", true}, {"m3", true}}));
}

TEST_F(CameraWritersTest, VideoProfilesByCaptionAndNothingOnDamage) {
  open();
  ASSERT_FALSE(update_profile(*storage_, profile("z", "v1", "m1", "f1", true, true, "Alpha")));
  ASSERT_FALSE(update_profile(*storage_, profile("a", "v1", "m1", "f2", true, true, "Beta")));
  ASSERT_FALSE(update_profile(*storage_, profile("h", "v1", "m1", "f3", false, true, "Aardvark")));
  ASSERT_FALSE(update_profile(*storage_, profile("n", "v1", "m1", "f4", true, false, "A")));
  EXPECT_EQ(get_video_profiles(*storage_), (std::vector<std::string>{"z", "a"}));

  storage_->open_storage().prepare("UPDATE profiles SET data = ? WHERE id = 'a'").bind(1, sqlite::Blob{0xc1}).run();
  EXPECT_TRUE(get_video_profiles(*storage_).empty());
}

TEST_F(CameraWritersTest, ReadOnlyStorageRefusesWrites) {
  {
    User writable("camera-writers-test", 0);  // creates the database
  }
  User read_only("camera-writers-test", UserFlag::kCameraProfilesReadOnly);
  auto* storage = read_only.get_camera_storage();
  for (const Error& error : {update_profile(*storage, profile("p", "v", "m", "f", true, true)),
                             update_references(*storage, references({"f1"}))}) {
    EXPECT_EQ(error.value(), kParseFailed);
    EXPECT_EQ(error.message(), "Profile db is read only");
  }
}

}  // namespace
}  // namespace lumivane::platform::camera
