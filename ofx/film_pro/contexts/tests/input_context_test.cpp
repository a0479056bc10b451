/*
 * Drives InputContext against a fake effect and a real SQLite camera store, checking the colour
 * space choice, the vendor, model and format choices, and the State handed to the render. Tests
 * usually fill the store, build the tool with make(), then report edits through changed_param, so
 * rows written beforehand are what the choices are built from. The choice indexes depend on the
 * store's contents, while the hidden id parameters hold the selection that survives a rebuild.
 * Rendering is checked through update_state, which reads the parameters at the given time and
 * overwrites parts of the State it receives.
 */
#include "profile_store_fixture.hpp"
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/input_context.hpp>
#include <lumivane/profiles/sqlite.hpp>
#include <lumivane/state/settings.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

// These name the visible choices, whose value is an index; the ids chosen through them sit in
// separate text parameters such as "inputVendorId", read by ids().
constexpr const char* kVendor = "inputVendor";
constexpr const char* kModel = "inputModel";
constexpr const char* kFormat = "inputFormat";

class InputContextTest : public ::testing::Test {
 protected:
  // The settings outlive a test, and the describe test leaves camera input off, so each test sets
  // them again before it builds a tool.
  void SetUp() override {
    settings::set_host_type(0);
    settings::set_extended_input_spaces(true);
    settings::set_camera_input_enabled(true);
  }
  // Every call opens its own connection to the database file the user's camera storage names, so a
  // row added here reaches a running context only when that context reads the store again.
  sqlite::Connection db() {
    return sqlite::Connection(temp.user->get_camera_storage()->get_database_path(),
                              sqlite::Connection::Mode::read_write_create);
  }
  // The id fills two Vendor fields and the caption is what the choice shows. The row is written as
  // published with update time 0.
  void vendor(const std::string& id, const std::string& caption) {
    platform::camera::VendorRow row(camera::Vendor{id, id, caption, ""});
    db().prepare("INSERT INTO vendors (id, name, is_published, updated_at, data) VALUES (?, ?, 1, 0, ?)")
        .bind_all(row.id, row.name, row.data)
        .run();
  }
  // vendor_id is what places the model under a vendor: "a1" stored with "alpha" is offered once
  // Alpha is chosen. No foreign row is created here, so add the vendor separately.
  void model(const std::string& id, const std::string& caption, const std::string& vendor_id) {
    platform::camera::ModelRow row(camera::Model{id, id, caption, "", {}, vendor_id});
    db().prepare("INSERT INTO models (id, name, vendor_id, is_published, updated_at, data) VALUES (?, ?, ?, 1, 0, ?)")
        .bind_all(row.id, row.name, row.vendor_id, row.data)
        .run();
  }
  // Needs both parent ids, since a profile is listed under its model.
  void profile(const std::string& id, const std::string& caption, const std::string& vendor_id,
               const std::string& model_id) {
    camera::ProfileInfo info;
    info.id = id;
    info.caption = caption;
    info.vendor_id = vendor_id;
    info.model_id = model_id;
    // The format takes the profile's own id, so a test can put a profile id such as "a1-raw"
    // straight into inputFormatId and expect the same id back.
    info.format_id = id;
    info.is_published = true;
    info.is_video_enabled = true;
    platform::camera::ProfileRow row(info);
    db().prepare(
            "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, "
            "db_version, updated_at, vendor_id, model_id, format_id, revision, data) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(row.id, row.hash, row.caption, row.is_published, row.is_video_enabled, row.is_photo_enabled,
                  row.db_version, row.updated_at, row.vendor_id, row.model_id, row.format_id, row.revision, row.data)
        .run();
  }
  // Two vendors; "Alpha" has two models, the first with two profiles.
  void fill_store() {
    vendor("alpha", "Alpha");
    vendor("beta", "Beta");
    model("a1", "Alpha One", "alpha");
    model("a2", "Alpha Two", "alpha");
    model("b1", "Beta One", "beta");
    // "Z Log" goes in before "A Raw", and "a1-log" also sorts before "a1-raw", so neither
    // insertion order nor id order can pass for the caption order the tests expect.
    profile("a1-log", "Z Log", "alpha", "a1");
    profile("a1-raw", "A Raw", "alpha", "a1");
    profile("a2-log", "Log", "alpha", "a2");
  }
  // Replaces the current tool, so values set through fx() have to be set again afterwards. Passing
  // with_user as false hands the context a null user, and with it no camera store.
  void make(std::uint32_t tools_mask = kShippedToolsMask, bool with_user = true) {
    tool = make_tool<InputContext>(tools_mask, kShippedDefaultEnabledMask,
                                   with_user ? std::shared_ptr<UserContainer>(temp.user) : nullptr);
  }
  FakeEffect& fx() { return tool.fake(); }
  // Returns the option labels in index order; entry 0 is the "Select..." or "Deselect" entry, so
  // stored rows begin at index 1.
  std::vector<std::string> options(const char* name) {
    return fx().param(name).props.get_strings(kOfxParamPropChoiceOption);
  }
  int value(const char* name) { return static_cast<int>(fx().param(name).numbers.at(0)); }
  bool enabled(const char* name) { return fx().param(name).props.get_int(kOfxParamPropEnabled) != 0; }
  bool download_hidden() { return fx().param("cameraDownloadButton").props.get_int(kOfxParamPropSecret) != 0; }
  // The order is vendor, model, format; an empty string means nothing is selected at that level.
  std::vector<std::string> ids() {
    return {fx().param("inputVendorId").text, fx().param("inputModelId").text, fx().param("inputFormatId").text};
  }
  // A user's choice of an option of a camera choice.
  void choose(const char* name, int index) {
    // The index has to be set before the edit is reported, because changed_param receives the
    // parameter's name and not its new value.
    fx().set_int(name, index);
    tool.context->changed_param(State{}, user_edit(), name);
  }
  // Needed before choose() in these tests, since the camera choices are empty and disabled while
  // another space is selected.
  void choose_camera_space() {
    fx().set_text("inputSource", "camera");
    tool.context->changed_param(State{}, user_edit(), "inputSource");
  }

  // Declared before the tool so that it is destroyed after it: the context shares temp.user and
  // may still use it while being torn down.
  TempUser temp;
  Tool<InputContext> tool;
};

// Order matters as well as content, because the comparison is on the whole list. The camera entry
// comes last and is there because SetUp enables camera input.
TEST_F(InputContextTest, SourceOffersTheSettingsSpacesWithRec709First) {
  make();
  const FakeParam& source = fx().param("inputSource");
  EXPECT_EQ(source.props.get_strings(kOfxParamPropChoiceEnum),
            (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1", "dvr_wg_rec709",
                                      "dvr_wg_intermediate", "cineon_log", "camera"}));
  EXPECT_EQ(source.props.get_string(kOfxParamPropDefault), "rec_709_g22");
  EXPECT_EQ(source.props.get_strings(kOfxParamPropChoiceOption).back(), "Choose Camera");
}

// The vendor choice stays enabled though it has nothing to offer, while model and format wait for
// a choice above them. The download button shows only as long as the store has no vendors.
TEST_F(InputContextTest, AnEmptyCameraStoreShowsOnlySelectAndTheDownloadButton) {
  make();
  choose_camera_space();
  for (const char* name : {kVendor, kModel, kFormat}) {
    EXPECT_EQ(options(name), std::vector<std::string>{"Select..."}) << name;
    EXPECT_EQ(value(name), 0) << name;
  }
  EXPECT_TRUE(enabled(kVendor));
  EXPECT_FALSE(enabled(kModel));
  EXPECT_FALSE(enabled(kFormat));
  EXPECT_FALSE(download_hidden());

  // The row alone changes nothing on screen; profiles_updated makes the context read the store
  // again, which adds Alpha and hides the button.
  vendor("alpha", "Alpha");
  tool.context->profiles_updated(State{}, plugin_edit(), "");
  EXPECT_EQ(options(kVendor), (std::vector<std::string>{"Select...", "Alpha"}));
  EXPECT_TRUE(download_hidden());
}

// One vendor edit fills all three levels. Index 1 is Alpha, whose first model is a1, whose first
// profile by caption is "A Raw", giving a1-raw although a1-log was stored first.
TEST_F(InputContextTest, ChoosingAVendorTakesItsFirstModelAndThatModelsFirstProfileByCaption) {
  fill_store();
  make();
  choose_camera_space();
  EXPECT_EQ(options(kVendor), (std::vector<std::string>{"Select...", "Alpha", "Beta"}));
  choose(kVendor, 1);
  EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "a1", "a1-raw"}));
  EXPECT_EQ(options(kVendor), (std::vector<std::string>{"Deselect", "Alpha", "Beta"}));
  EXPECT_EQ(options(kModel), (std::vector<std::string>{"Deselect", "Alpha One", "Alpha Two"}));
  EXPECT_EQ(options(kFormat), (std::vector<std::string>{"Deselect", "A Raw", "Z Log"}));
  EXPECT_EQ(value(kModel), 1);
  EXPECT_EQ(value(kFormat), 1);
  EXPECT_TRUE(enabled(kModel));
  EXPECT_TRUE(enabled(kFormat));

  // Index 2 is Alpha Two; its only profile, a2-log, replaces a1-raw, which belongs to the other
  // model.
  choose(kModel, 2);
  EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "a2", "a2-log"}));
  // Index 0 clears its own level and leaves those above it alone, and the first label goes back
  // from "Deselect" to "Select...".
  choose(kFormat, 0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "a2", ""}));
  EXPECT_EQ(options(kFormat)[0], "Select...");

  // Clearing the vendor clears the levels below it too, since a model or format without its vendor
  // could not be listed.
  choose(kVendor, 0);  // "Deselect"
  EXPECT_EQ(ids(), (std::vector<std::string>{"", "", ""}));
  EXPECT_FALSE(enabled(kModel));
}

// Two separate guards are checked: the reason for the edit, and the presence of a user. The second
// half reports a genuine user edit, so only the null user can explain the unchanged ids.
TEST_F(InputContextTest, EditsNotMadeByTheUserAndContextsWithoutAUserChangeNoChoice) {
  fill_store();
  make();
  choose_camera_space();
  fx().set_int(kVendor, 1);
  tool.context->changed_param(State{}, plugin_edit(), kVendor);
  EXPECT_EQ(ids(), (std::vector<std::string>{"", "", ""}));

  make(kShippedToolsMask, false);
  fx().set_text("inputSource", "camera");
  fx().set_int(kVendor, 1);
  tool.context->changed_param(State{}, user_edit(), kVendor);
  EXPECT_EQ(ids(), (std::vector<std::string>{"", "", ""}));
}

// Leaving the camera space empties and disables all three choices, the vendor included, but the id
// parameters are untouched, so returning to it can restore the selection.
TEST_F(InputContextTest, AnotherSpaceResetsTheChoicesButKeepsTheStoredIds) {
  fill_store();
  make();
  choose_camera_space();
  choose(kVendor, 1);
  fx().set_text("inputSource", "rec_2020_g22");
  tool.context->changed_param(State{}, user_edit(), "inputSource");
  for (const char* name : {kVendor, kModel, kFormat}) {
    EXPECT_EQ(options(name), std::vector<std::string>{"Select..."}) << name;
    EXPECT_FALSE(enabled(name)) << name;
  }
  EXPECT_TRUE(download_hidden());
  EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "a1", "a1-raw"}));

  // A reloaded project rebuilds the choices from the ids.
  fx().set_text("inputSource", "camera");
  tool.refetch();
  // Both indexes are worked out again from the ids: alpha is the first vendor after entry 0, and
  // a1-raw is the first profile of a1 by caption.
  EXPECT_EQ(value(kVendor), 1);
  EXPECT_EQ(value(kFormat), 1);
}

// An id with no matching row gives index 0, yet its text must not be cleared, or the project would
// lose the choice for good.
TEST_F(InputContextTest, AStoredIdTheStoreLacksSelectsNothingAndStays) {
  fill_store();
  make();
  fx().set_text("inputSource", "camera");
  fx().set_text("inputVendorId", "gone");
  tool.refetch();
  EXPECT_EQ(value(kVendor), 0);
  EXPECT_EQ(options(kVendor)[0], "Select...");
  EXPECT_EQ(fx().param("inputVendorId").text, "gone");
}

// The received State deliberately holds the opposite of what is expected, is_exist true and
// compression off, so the first checks pass only if the render overwrites both.
TEST_F(InputContextTest, RenderBindsTheCameraProfileOrAsksForFilmCompression) {
  fill_store();
  make();
  fx().set_text("inputSource", "camera");
  State received;
  received.film.compression_enabled = false;
  received.input.camera.profile.is_exist = true;
  State s = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(s.input.space.id, "camera");
  EXPECT_EQ(s.input.default_space.id, "rec_709_g22");
  EXPECT_FALSE(s.input.camera.profile.is_exist);
  EXPECT_TRUE(s.film.compression_enabled);

  // The vendor and model ids are still empty here, so the render finds the profile by the format
  // id alone. With a profile bound, compression comes out off, as it was received.
  fx().set_text("inputFormatId", "a1-raw");
  s = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(s.input.camera.profile.id, "a1-raw");
  EXPECT_TRUE(s.input.camera.enabled);
  EXPECT_FALSE(s.film.compression_enabled);
  // Deselected, a profile leaves no file behind in the State the next render starts from.
  s.input.camera.profile.storage_dir_path = "/user";
  s.input.camera.profile.local_path = "/LUTs/camera/a1.clut";
  s.input.camera.profile.is_exist = true;
  fx().set_text("inputFormatId", "");
  // Passes s rather than received, because the point is that file paths left by an earlier render
  // are cleared.
  s = tool.context->update_state(s, render_at(0));
  EXPECT_TRUE(s.input.camera.profile.get_file_path().empty());
  EXPECT_FALSE(s.input.camera.profile.is_exist);

  // An unknown space falls back to rec_709_g22 and, having no camera profile, also turns film
  // compression on.
  fx().set_text("inputSource", "no_such_space");
  s = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(s.input.space.id, "rec_709_g22");
  EXPECT_TRUE(s.film.compression_enabled);
}

// The persistent message reflects the latest state: a render with a missing profile raises it, and
// a render in a space that needs no profile clears it.
TEST_F(InputContextTest, AnUnreadableStoreAndAChosenProfileItLacksAreShown) {
  fill_store();
  make();
  choose_camera_space();
  EXPECT_EQ(fx().persistent, "");
  fx().set_text("inputFormatId", "gone");
  (void)tool.context->update_state(State{}, render_at(0));
  EXPECT_NE(fx().persistent.find("The camera profile gone is not available"), std::string::npos) << fx().persistent;
  fx().set_text("inputSource", "rec_709_g22");  // no camera footage: no camera profile to miss
  (void)tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(fx().persistent, "");

  // Dropping the table leaves the file in place but makes the vendor query fail. Selecting the
  // camera space again triggers the read that reports this.
  db().execute("DROP TABLE vendors");
  choose_camera_space();
  EXPECT_NE(fx().persistent.find("camera_profile_1_4.db could not be read"), std::string::npos) << fx().persistent;
}

// Time 5 lies halfway between the keys at 0 and 10, so a temperature going from 0 to -100 gives
// -50. Exposure is converted on the way, 2.0 becoming 0.5, while tint, amount and details pass
// through unchanged.
TEST_F(InputContextTest, RenderWritesCompensationsAndDefringeAtTheRenderTime) {
  make();
  fx().set_double("cameraExposureComp", 2.0);
  fx().set_keys("inputTemperature", {{0, 0}, {10, -100}});
  fx().set_double("inputTint", 30);
  fx().set_double("cameraCAReductionAmount", 70);
  fx().set_double("cameraCAReductionDetails", 20);
  fx().set_bool("inputEnabled", true);
  const State s = tool.context->update_state(State{}, render_at(5));
  EXPECT_FLOAT_EQ(s.input.camera.exposure.compensation, 0.5f);
  EXPECT_FLOAT_EQ(s.input.wb.temperature.value, -50.0f);
  EXPECT_FLOAT_EQ(s.input.wb.tint.value, 30.0f);
  EXPECT_FLOAT_EQ(s.input.ca_reduction.amount.value, 70.0f);
  EXPECT_FLOAT_EQ(s.input.ca_reduction.details.value, 20.0f);
  EXPECT_TRUE(s.input.ca_reduction.enabled);
}

// Clearing the bit in the mask keeps the defringe parameters from being declared at all. The
// render then forces the flag off and the amount to 0, whatever it received, but leaves the
// received details value of 9 as it is.
TEST_F(InputContextTest, WithoutTheDefringeBitTheDefringeIsOffWithAmountZero) {
  make(kShippedToolsMask & ~InputContext::kDefringeBit);
  EXPECT_FALSE(fx().has_param("cameraCAReductionAmount"));
  EXPECT_FALSE(fx().has_param("inputEnabled"));
  State received;
  received.input.ca_reduction.enabled = true;
  received.input.ca_reduction.details.value = 9;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_FLOAT_EQ(s.input.ca_reduction.amount.value, 0.0f);
  EXPECT_FLOAT_EQ(s.input.ca_reduction.details.value, 9.0f);
  EXPECT_FALSE(s.input.ca_reduction.enabled);
}

// Both the State flag and the inputEnabled parameter must go off, or the next render would read
// the parameter and switch the defringe on again. The space and the camera ids are not effects to
// disable, so they stay.
TEST_F(InputContextTest, DisableAllClearsOnlyTheDefringe) {
  fill_store();
  make();
  choose_camera_space();
  choose(kVendor, 1);
  fx().set_bool("inputEnabled", true);
  State received;
  received.input.ca_reduction.enabled = true;
  received.input.space.id = "camera";
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.input.ca_reduction.enabled);
  EXPECT_EQ(s.input.space.id, "camera");
  EXPECT_FALSE(fx().get_bool("inputEnabled"));
  EXPECT_EQ(fx().param("inputSource").text, "camera");
  EXPECT_EQ(ids(), (std::vector<std::string>{"alpha", "a1", "a1-raw"}));
}

// Describing works with null for both pointers the constructor takes, so nothing here depends on a
// user or a store. The name list is compared in order, so moving a declaration in describe breaks
// this test.
TEST_F(InputContextTest, DescribeDeclaresTheSourceCameraAndDefringeParameters) {
  auto d = make_descriptor();
  InputContext(kShippedToolsMask, kShippedDefaultEnabledMask, nullptr, nullptr)
      .describe(d->page.get(), *d->descriptor, support::Context::filter);
  EXPECT_EQ(d->effect.param_names(),
            (std::vector<std::string>{"main_page", "inputGroup", "inputSource", kVendor, kModel, kFormat,
                                      "cameraDownloadButton", "cameraExposureComp", "inputTemperature", "inputTint",
                                      "cameraCAReductionAmount", "cameraCAReductionDetails", "inputEnabled",
                                      "inputVendorId", "inputModelId", "inputFormatId"}));
  const auto& exposure = d->effect.param("cameraExposureComp").props;
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropMin), -3.0);
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropIncrement), 0.25);
  EXPECT_EQ(d->effect.param("inputEnabled").props.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(d->effect.param("inputEnabled").props.get_string(kOfxPropLabel), "Defringe Enabled");
  const auto& id = d->effect.param("inputFormatId").props;
  // The ids are hidden from the user yet saved with the project, which is what lets a reload
  // rebuild the choices.
  EXPECT_EQ(id.get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(id.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(id.get_int(kOfxParamPropAnimates), 0);
  EXPECT_EQ(d->effect.param(kVendor).props.get_int(kOfxParamPropEnabled), 1);
  EXPECT_EQ(d->effect.param(kVendor).props.get_int(kOfxParamPropAnimates), 0);
  // The store decides the options: the id parameters, never the index, bring a choice back.
  EXPECT_EQ(d->effect.param(kVendor).props.get_int(kOfxParamPropPersistant), 0);

  // The setting is read while describing, so a fresh descriptor is needed to see its effect. The
  // camera choices are still declared, but disabled and with an explanatory hint, and "camera"
  // drops off the end of the source list.
  settings::set_camera_input_enabled(false);
  auto without_camera = make_descriptor();
  InputContext(kShippedToolsMask, kShippedDefaultEnabledMask, nullptr, nullptr)
      .describe(without_camera->page.get(), *without_camera->descriptor, support::Context::filter);
  const auto& vendor = without_camera->effect.param(kVendor).props;
  EXPECT_EQ(vendor.get_int(kOfxParamPropEnabled), 0);
  EXPECT_EQ(vendor.get_string(kOfxParamPropHint), "This version does not support camera vendors...");
  EXPECT_EQ(without_camera->effect.param("inputSource").props.get_strings(kOfxParamPropChoiceEnum).back(),
            "cineon_log");
}

}  // namespace
}  // namespace lumivane::ofx::testing
