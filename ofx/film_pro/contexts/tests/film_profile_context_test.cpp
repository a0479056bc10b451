/*
 * Runs the film profile tool against a temporary user store and a fake host, and checks both
 * sides: what the host's parameters show and what a render writes into the State. A test normally
 * fills the store, creates the tool, changes parameters, then calls the context as the host would.
 * The option list is built when the tool is created and again on profiles_updated, so a row
 * changed in between shows in the list only after that call. Renders go through update_state,
 * which starts from a received State and replaces the fields the tool is responsible for.
 */
#include "profile_store_fixture.hpp"
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/film_profile_context.hpp>
#include <lumivane/profiles/sqlite.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kList = "profileList";
constexpr const char* kDownload = "filmDownloadButton";

// Call store() before make() when a test needs the row in the first list. The tool takes its store
// from the shared temporary user container.
class FilmProfileContextTest : public ::testing::Test {
 protected:
  // A truthy result from the update counts as failure. ASSERT_FALSE leaves only this helper, so
  // after a failed write the calling test still runs on, already marked as failed.
  void store(const std::string& id, const std::string& caption) {
    ASSERT_FALSE(temp.user->get_film_storage()->update_profile_locked(published_profile(id, caption), false));
  }
  // Deletes the row over a second connection to the same database file, so the context is not
  // told. The option list keeps the id until profiles_updated runs.
  void remove(const std::string& id) {
    sqlite::Connection db(temp.user->get_film_storage()->get_database_path(),
                          sqlite::Connection::Mode::read_write_create);
    db.prepare("DELETE FROM profiles WHERE id = ?").bind_all(id).run();
  }
  void make(std::uint32_t tools_mask = kShippedToolsMask) {
    tool = make_tool<FilmProfileContext>(tools_mask, kShippedDefaultEnabledMask, temp.user);
  }
  FakeEffect& fx() { return tool.fake(); }
  FakeParam& list() { return fx().param(kList); }
  // The host stores the enum string as the parameter's value, while the option string is what the
  // user sees. Both lists must have the same length and order, since they are matched by index.
  std::vector<std::string> enums() { return list().props.get_strings(kOfxParamPropChoiceEnum); }
  std::vector<std::string> labels() { return list().props.get_strings(kOfxParamPropChoiceOption); }

  // Declared before the tool so that it is destroyed after it; the tool uses this container's
  // store.
  TempUser temp;
  Tool<FilmProfileContext> tool;
};

TEST_F(FilmProfileContextTest, AnEmptyStoreOffersOnlyTheUpdateAndShowsTheDownloadButton) {
  make();
  // The first pass checks the list built at creation, the second the one rebuilt by
  // profiles_updated. A rebuild that appended instead of replacing would leave two entries and
  // fail.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(enums(), std::vector<std::string>{"update_profiles"});
    EXPECT_EQ(labels(), std::vector<std::string>{"Update Profiles"});
    // The single entry is a placeholder and no profile, so the list is greyed out and the hint
    // points to the update instead.
    EXPECT_EQ(list().props.get_int(kOfxParamPropEnabled), 0);
    EXPECT_EQ(list().props.get_string(kOfxParamPropHint), "Check updates to download profiles");
    EXPECT_EQ(list().props.get_string(kOfxParamPropDefault), "update_profiles");
    EXPECT_EQ(fx().param(kDownload).props.get_int(kOfxParamPropSecret), 0);
    tool.context->profiles_updated(State{}, plugin_edit(), "");
  }
}

// Rows go in as zeta, vision3, agfa and must come out ordered by id, with each caption staying
// beside its own id.
TEST_F(FilmProfileContextTest, OptionsFollowTheStoreByIdAndANewInstanceTakesTheDefaultProfile) {
  store("zeta-200", "Zeta 200");
  store("kodak-vision3-250d", "Vision3 250D");
  store("agfa-100", "Agfa 100");
  make();
  EXPECT_EQ(enums(), (std::vector<std::string>{"agfa-100", "kodak-vision3-250d", "zeta-200"}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Agfa 100", "Vision3 250D", "Zeta 200"}));
  // The default profile is the second option here, so picking whatever comes first would fail.
  EXPECT_EQ(list().text, "kodak-vision3-250d");
  EXPECT_EQ(list().props.get_string(kOfxParamPropDefault), "kodak-vision3-250d");
  EXPECT_EQ(list().props.get_int(kOfxParamPropEnabled), 1);
  EXPECT_EQ(fx().param(kDownload).props.get_int(kOfxParamPropSecret), 1);

  const State s = tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(s.film.profile.id, "kodak-vision3-250d");
}

// The one stored profile must not be chosen in place of the missing default; the user has to pick
// it.
TEST_F(FilmProfileContextTest, WithoutTheDefaultProfileNothingIsSelected) {
  store("agfa-100", "Agfa 100");
  make();
  EXPECT_EQ(enums(), std::vector<std::string>{"agfa-100"});
  EXPECT_EQ(list().text, "");
  EXPECT_EQ(list().props.get_string(kOfxParamPropDefault), "");
}

// A rebuild replaces the options but not the selected text. The render passes the lost id on too,
// rather than quietly switching to the profile that is still stored.
TEST_F(FilmProfileContextTest, AChoiceTheStoreLostStaysAfterTheRebuildMatchingNoOption) {
  store("agfa-100", "Agfa 100");
  store("kodak-vision3-250d", "Vision3 250D");
  make();
  fx().set_text(kList, "agfa-100");
  remove("agfa-100");
  tool.context->profiles_updated(State{}, plugin_edit(), "");
  EXPECT_EQ(enums(), std::vector<std::string>{"kodak-vision3-250d"});
  EXPECT_EQ(list().text, "agfa-100");
  EXPECT_EQ(tool.context->update_state(State{}, render_at(0)).film.profile.id, "agfa-100");
}

TEST_F(FilmProfileContextTest, AnUnreadableStoreAndAChoiceItLostAreShownUntilTheyAreResolved) {
  store("agfa-100", "Agfa 100");
  store("kodak-vision3-250d", "Vision3 250D");
  make();
  EXPECT_EQ(fx().persistent, "");
  // Read while the store is intact, because the file at this path is moved away and replaced
  // below.
  const std::string database = temp.user->get_film_storage()->get_database_path();

  // A choice the store lost: the picture renders without the profile, so the user is told.
  fx().set_text(kList, "agfa-100");
  // No profiles_updated follows, so the render itself has to notice that the selected id is gone
  // and raise the message.
  remove("agfa-100");
  (void)tool.context->update_state(State{}, render_at(0));
  EXPECT_NE(fx().persistent.find("The film profile agfa-100 is not available"), std::string::npos)
      << fx().persistent;
  // The stand-in of an empty store names no profile: nothing to show.
  fx().set_text(kList, "update_profiles");
  (void)tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(fx().persistent, "");

  // A database that cannot be read gives an empty list, which is not "nothing downloaded".
  std::filesystem::rename(database, database + ".kept");
  { std::ofstream(database, std::ios::binary) << std::string(4096, 'x'); }
  // The 4096 bytes of x lack the SQLite file header, so reading fails. The list then looks just
  // like that of an empty store, and the persistent message is what tells the two cases apart.
  tool.context->profiles_updated(State{}, plugin_edit(), "");
  EXPECT_EQ(enums(), std::vector<std::string>{"update_profiles"});
  EXPECT_NE(fx().persistent.find(database + " could not be read"), std::string::npos) << fx().persistent;
  // The rename replaces the unreadable file with the kept database, so nothing has to be removed
  // first.
  std::filesystem::rename(database + ".kept", database);
  tool.context->profiles_updated(State{}, plugin_edit(), "");
  // One id comes back, not two, as agfa-100 was deleted before the database was set aside.
  EXPECT_EQ(enums(), std::vector<std::string>{"kodak-vision3-250d"});
  EXPECT_EQ(fx().persistent, "");
}

TEST_F(FilmProfileContextTest, AChoiceEditDropsItsKeysAndRestoresTheDefault) {
  store("kodak-vision3-250d", "Vision3 250D");
  make();
  // Compared as a difference, so key deletions made while the tool was created do not matter.
  const int before = list().delete_keys_count;
  // Puts a wrong default in place, so the check below passes only if changed_param writes the
  // default again.
  list().props.values[kOfxParamPropDefault] = {std::string("other")};
  const State s = tool.context->changed_param(State{}, user_edit(), kList);
  EXPECT_EQ(list().delete_keys_count, before + 1);
  EXPECT_EQ(list().props.get_string(kOfxParamPropDefault), "kodak-vision3-250d");
  EXPECT_EQ(s.film.profile.id, State{}.film.profile.id);  // the render brings the choice
}

TEST_F(FilmProfileContextTest, WithoutAUserContainerTheListStaysAsDeclared) {
  store("kodak-vision3-250d", "Vision3 250D");
  // Replaces the tool with one that has no user container, although the temporary store holds a
  // profile. The list must not be filled from it, and an incoming profile id must pass through a
  // render unchanged.
  tool = make_tool<FilmProfileContext>(kShippedToolsMask, kShippedDefaultEnabledMask, nullptr);
  EXPECT_EQ(enums(), std::vector<std::string>{""});
  EXPECT_EQ(list().text, "");
  EXPECT_EQ(fx().param(kDownload).props.get_int(kOfxParamPropSecret), 1);
  State received;
  received.film.profile.id = "kept";
  EXPECT_EQ(tool.context->update_state(received, render_at(0)).film.profile.id, "kept");
}

// Each control gets a different number so that swapped fields would show. The names do not match
// on both sides: developerContrastBase feeds midtone_point and developerContrastGain feeds
// contrast.
TEST_F(FilmProfileContextTest, RenderWritesPushPullSwitchesAndDeveloper) {
  make(kShippedToolsMask | FilmProfileContext::kDeveloperBit);
  fx().set_double("indexISO", 1.5);
  fx().set_bool("profileEnabled", false);
  fx().set_bool("developerEnabled", true);
  // Halfway between the keys, at time 5, the value is -50, which shows that the render reads at
  // its own time.
  fx().set_keys("developerContrastGain", {{0, 0}, {10, -100}});
  fx().set_double("developerContrastBase", 25);
  fx().set_double("developerContrastColor", 40);
  fx().set_double("developerColorBoost", 60);
  const State s = tool.context->update_state(State{}, render_at(5));
  EXPECT_FLOAT_EQ(s.film.iso_index, 1.5f);
  EXPECT_FALSE(s.film.enabled);
  EXPECT_TRUE(s.input.developer.enabled);
  EXPECT_FLOAT_EQ(s.input.developer.contrast.value, -50.0f);
  EXPECT_FLOAT_EQ(s.input.developer.midtone_point.value, 25.0f);
  EXPECT_FLOAT_EQ(s.input.developer.color_contrast.value, 40.0f);
  EXPECT_FLOAT_EQ(s.input.developer.color_boost.value, 60.0f);
}

// With the bit cleared the developer parameters are not even declared, so a render has nothing to
// read and must hand back the received switch and the 33 untouched.
TEST_F(FilmProfileContextTest, WithoutTheDeveloperBitTheDeveloperFieldsPassThrough) {
  make(kShippedToolsMask & ~FilmProfileContext::kDeveloperBit);
  EXPECT_FALSE(fx().has_param("developerGroup"));
  EXPECT_FALSE(fx().has_param("developerContrastGain"));
  State received;
  received.input.developer.enabled = true;
  received.input.developer.contrast.value = 33;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_TRUE(s.input.developer.enabled);
  EXPECT_FLOAT_EQ(s.input.developer.contrast.value, 33.0f);
}

TEST_F(FilmProfileContextTest, DisableAllSwitchesFilmAndDeveloperOffAndKeepsTheRest) {
  store("kodak-vision3-250d", "Vision3 250D");
  make(kShippedToolsMask | FilmProfileContext::kDeveloperBit);
  fx().set_bool("developerEnabled", true);
  fx().set_double("indexISO", 1);
  State received;
  received.input.developer.enabled = true;
  received.film.iso_index = 1;
  // The result has to appear twice: in the returned State and in the host's switches, which later
  // renders read. Exposure index and profile selection are left alone.
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.film.enabled);
  EXPECT_FALSE(s.input.developer.enabled);
  EXPECT_FLOAT_EQ(s.film.iso_index, 1.0f);
  EXPECT_FALSE(fx().get_bool("profileEnabled"));
  EXPECT_FALSE(fx().get_bool("developerEnabled"));
  EXPECT_EQ(list().text, "kodak-vision3-250d");
}

TEST(FilmProfileContextDescribe, DeclaresTheFilmGroupAndWithTheBitTheDeveloper) {
  auto d = make_descriptor();
  FilmProfileContext(kShippedToolsMask | FilmProfileContext::kDeveloperBit, kShippedDefaultEnabledMask, nullptr,
                     nullptr)
      .describe(d->page.get(), *d->descriptor, support::Context::filter);
  // The comparison includes the order of declaration: each group comes before its members, and
  // each on/off switch comes last in its group.
  EXPECT_EQ(
      d->effect.param_names(),
      (std::vector<std::string>{"main_page", "profilesGroup", "profileList", "filmDownloadButton", "indexISO",
                                "profileEnabled", "developerGroup", "developerContrastGain", "developerContrastBase",
                                "developerContrastColor", "developerColorBoost", "developerEnabled"}));
  // Groups and the two enable switches are declared but not placed on the page.
  EXPECT_EQ(d->effect.param("main_page").props.get_strings(kOfxParamPropPageChild),
            (std::vector<std::string>{"profileList", "filmDownloadButton", "indexISO", "developerContrastGain",
                                      "developerContrastBase", "developerContrastColor", "developerColorBoost"}));
  // Declared hidden; an instance reveals it when it finds the store empty.
  EXPECT_EQ(d->effect.param("filmDownloadButton").props.get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(d->effect.param("profileEnabled").props.get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(d->effect.param("developerEnabled").props.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(d->effect.param("developerGroup").props.get_int(kOfxParamPropGroupOpen), 0);
  EXPECT_EQ(d->effect.param("developerGroup").props.get_string(kOfxPropShortLabel), "Developer");
  const auto& color = d->effect.param("developerContrastColor").props;
  EXPECT_DOUBLE_EQ(color.get_double(kOfxParamPropDefault), 100.0);
  EXPECT_DOUBLE_EQ(color.get_double(kOfxParamPropMin), 0.0);
  // The step is a float widened to double, about 0.1000000015, so comparing with plain 0.1 would
  // fail. The step of indexISO below is an exact double 0.01.
  EXPECT_DOUBLE_EQ(color.get_double(kOfxParamPropIncrement), double(0.1f));
  const auto& iso = d->effect.param("indexISO").props;
  EXPECT_DOUBLE_EQ(iso.get_double(kOfxParamPropMin), -2.0);
  EXPECT_DOUBLE_EQ(iso.get_double(kOfxParamPropMax), 2.0);
  EXPECT_DOUBLE_EQ(iso.get_double(kOfxParamPropIncrement), 0.01);
}

}  // namespace
}  // namespace lumivane::ofx::testing
