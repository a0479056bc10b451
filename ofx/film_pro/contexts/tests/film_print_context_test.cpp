/*
 * Checks the film print tool: the list of print media, the target white control, and the
 * correction and colour head groups. The list joins built-in media with profiles kept in the
 * user's print storage, and it is filled when the tool is made and again by profiles_updated. User
 * edits go through changed_param, which adjusts other parameters, and update_state then carries
 * the chosen medium and the sliders into print_options. A profile therefore has to be stored
 * before make(), or be followed by profiles_updated, to appear in the list.
 */
#include "profile_store_fixture.hpp"
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/film_print_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kList = "printProfileList";
constexpr const char* kDownload = "printDownloadButton";
constexpr const char* kTargetWhite = "printIndexISO";
// In list order: stored profiles go between the second and the third entry.
const std::vector<std::string> kBuiltinIds{"linear", "cineon:film-log", "kodak:endura-glossy:paper"};

class FilmPrintContextTest : public ::testing::Test {
 protected:
  // update_profile_locked has to return a false value here, which the fixture takes as success. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  void store(const std::string& id, const std::string& caption) {
    common::profile::ProfileInfo info = published_profile(id, caption);
    info.local_path = "LUTs/print/" + id + ".mlut";
    ASSERT_FALSE(temp.user->get_print_storage()->update_profile_locked(info, false));
  }
  // Gives tool its content, so fx() and the helpers below need this call first.
  void make(std::uint32_t tools_mask = kShippedToolsMask) {
    tool = make_tool<FilmPrintContext>(tools_mask, kShippedDefaultEnabledMask, temp.user);
  }
  FakeEffect& fx() { return tool.fake(); }
  std::vector<std::string> ids() { return fx().param(kList).props.get_strings(kOfxParamPropChoiceEnum); }
  std::vector<std::string> labels() { return fx().param(kList).props.get_strings(kOfxParamPropChoiceOption); }
  int prop(const std::string& param, const char* name) { return fx().param(param).props.get_int(name); }

  // Declared before tool and therefore destroyed after it, so the user container's fixture
  // outlives the tool made with it.
  TempUser temp;
  Tool<FilmPrintContext> tool;
};

TEST_F(FilmPrintContextTest, DescribesBothGroupsInOrderWithTheDefaultStatesValues) {
  make();
  const FakeEffect& d = tool.described->effect;
  EXPECT_EQ(d.param_names(),
            (std::vector<std::string>{"main_page", "printCorrectionGroup", kList, kDownload, kTargetWhite,
                                      "printProfileHash", "printCorrectionExposure", "printCorrectionContrast",
                                      "printCorrectionColorDensity", "printCorrectionSaturation",
                                      "printCorrectionFilmEmulation", "printCorrectionEnabled", "colorHeadGroup",
                                      "slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan",
                                      "colorHeadGang", "colorHeadShadowsHue", "colorHeadMidtonesHue",
                                      "colorHeadHighlightsHue", "colorHeadPreserveExposure", "colorHeadImpact",
                                      "colorHeadEnabled"}));
  const auto page = d.params.find("main_page")->props.get_strings(kOfxParamPropPageChild);
  EXPECT_EQ(std::count(page.begin(), page.end(), "printProfileHash"), 0);
  EXPECT_EQ(std::count(page.begin(), page.end(), "colorHeadEnabled"), 1);
  // The explicit reference return type avoids copying the property set. The name has to exist, as
  // the result of find is used unchecked.
  const auto& p = [&](const char* name) -> const FakePropertySet& { return d.params.find(name)->props; };
  EXPECT_FALSE(p("printCorrectionGroup").has(kOfxParamPropSecret));
  EXPECT_EQ(p("colorHeadGroup").get_int(kOfxParamPropGroupOpen), 0);
  EXPECT_EQ(p("colorHeadGroup").get_string(kOfxPropShortLabel), "YMC CH");
  // Declared hidden; an instance shows the button later if no profile is stored.
  EXPECT_EQ(p(kDownload).get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(p("printProfileHash").get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(p(kList).get_int(kOfxParamPropPersistant), 1);
  EXPECT_DOUBLE_EQ(p(kTargetWhite).get_double(kOfxParamPropMin), -2);
  EXPECT_DOUBLE_EQ(p(kTargetWhite).get_double(kOfxParamPropIncrement), 0.01);
  EXPECT_DOUBLE_EQ(p("printCorrectionExposure").get_double(kOfxParamPropMax), 3);
  EXPECT_DOUBLE_EQ(p("printCorrectionColorDensity").get_double(kOfxParamPropMin), -100);
  EXPECT_DOUBLE_EQ(p("colorHeadImpact").get_double(kOfxParamPropDefault), 100);
  EXPECT_EQ(p("colorHeadHighlightsHue").get_string(kOfxParamPropHint), "Highlight Tone");
  EXPECT_EQ(p("printCorrectionEnabled").get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(p("colorHeadEnabled").get_int(kOfxParamPropDefault), 0);
  // The tool switch leaves the animation property unset, while the gang switch turns animation off
  // explicitly.
  EXPECT_FALSE(p("colorHeadEnabled").has(kOfxParamPropAnimates));
  EXPECT_EQ(p("colorHeadGang").get_int(kOfxParamPropAnimates), 0);
}

TEST_F(FilmPrintContextTest, FilmBreathAloneDeclaresBothGroupsHiddenAndNoMediumChoice) {
  // With only this bit in the tools mask the correction sliders are still declared, but inside
  // hidden groups, and the medium list and target white are left out.
  make(FilmPrintContext::kFilmBreathBit);
  const FakeEffect& d = tool.described->effect;
  EXPECT_EQ(d.params.find("printCorrectionGroup")->props.get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(d.params.find("colorHeadGroup")->props.get_int(kOfxParamPropSecret), 1);
  EXPECT_FALSE(d.has_param(kList));
  EXPECT_FALSE(d.has_param(kTargetWhite));
  EXPECT_TRUE(d.has_param("printCorrectionExposure"));
  // Without the choice nothing is bound; the State's print medium stays.
  State received;
  received.print_options.print_media.profile.id = "kept";
  EXPECT_EQ(tool.context->update_state(received, render_at(0)).print_options.print_media.profile.id, "kept");
}

TEST_F(FilmPrintContextTest, WithoutStoredProfilesTheBuiltInMediaAreOfferedAndTheDownloadButtonShows) {
  make();
  EXPECT_EQ(ids(), kBuiltinIds);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"}));
  EXPECT_EQ(fx().param(kList).text, "linear");
  EXPECT_EQ(fx().param(kList).props.get_string(kOfxParamPropDefault), "linear");
  EXPECT_EQ(prop(kDownload, kOfxParamPropSecret), 0);
  // The selected "linear" is a built-in medium, so target white is greyed out from the start.
  EXPECT_EQ(prop(kTargetWhite, kOfxParamPropEnabled), 0);
}

TEST_F(FilmPrintContextTest, StoredProfilesStandBeforeTheLastBuiltInMediumAndHideTheDownloadButton) {
  // Stored as b, then a, but listed as a, then b: the list does not follow the order of storing.
  store("print:b", "Print B");
  store("print:a", "Print A");
  make();
  EXPECT_EQ(ids(), (std::vector<std::string>{"linear", "cineon:film-log", "print:a", "print:b",
                                             "kodak:endura-glossy:paper"}));
  EXPECT_EQ(labels()[2], "Print A");
  EXPECT_EQ(prop(kDownload, kOfxParamPropSecret), 1);
}

TEST_F(FilmPrintContextTest, ChoosingAStoredProfileEnablesTargetWhiteFromZeroABuiltInGreysItOut) {
  store("print:a", "Print A");
  make();
  // A value other than 0 makes the reset visible when the stored profile is chosen.
  fx().set_double(kTargetWhite, 1.5);
  fx().set_text(kList, "print:a");
  tool.context->changed_param(State{}, plugin_edit(), kList);
  EXPECT_EQ(prop(kTargetWhite, kOfxParamPropEnabled), 0);  // only user edits count
  tool.context->changed_param(State{}, user_edit(), kList);
  EXPECT_EQ(prop(kTargetWhite, kOfxParamPropEnabled), 1);
  EXPECT_EQ(fx().get_double(kTargetWhite), 0);

  State s = tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(s.print_options.print_media.profile.id, "print:a");
  // The stored medium's flags reach the film record.
  EXPECT_TRUE(s.film.compensate_paper);
  EXPECT_FALSE(s.film.profile.normalize);

  // Choosing a built-in medium disables the control without resetting it, so -0.5 stays in the
  // parameter and still reaches iso_index in the next render.
  fx().set_double(kTargetWhite, -0.5);
  fx().set_text(kList, "cineon:film-log");
  tool.context->changed_param(State{}, user_edit(), kList);
  EXPECT_EQ(prop(kTargetWhite, kOfxParamPropEnabled), 0);
  EXPECT_EQ(fx().get_double(kTargetWhite), -0.5);
  s = tool.context->update_state(State{}, render_at(0));
  EXPECT_EQ(s.print_options.print_media.iso_index, -0.5f);
  EXPECT_TRUE(s.print_options.cineon_print_space);
  // A built-in medium has no stored profile behind it.
  EXPECT_FALSE(s.print_options.print_media.profile.is_exist);
}

TEST_F(FilmPrintContextTest, AChoiceNoLongerOfferedAfterARebuildFallsBackToTheFirstMedium) {
  make();
  // Selects an id that was never stored, as a project might after its profile has gone. The
  // rebuild has to replace it with an entry the list does offer.
  fx().set_text(kList, "print:gone");
  fx().set_double(kTargetWhite, 1);
  tool.context->profiles_updated(State{}, user_edit(), "printDownloadButton");
  EXPECT_EQ(fx().param(kList).text, "linear");
  EXPECT_EQ(prop(kTargetWhite, kOfxParamPropEnabled), 0);

  // Storing alone does not change the list; the second profiles_updated call brings it to three
  // built-in entries plus one, and hides the download button.
  store("print:new", "New");
  tool.context->profiles_updated(State{}, user_edit(), "printDownloadButton");
  EXPECT_EQ(ids().size(), 4u);
  EXPECT_EQ(prop(kDownload, kOfxParamPropSecret), 1);
}

TEST_F(FilmPrintContextTest, GangMovesTheThreeFiltersTogetherAndSwitchingItOnResetsThem) {
  make();
  fx().set_double("slideColorHeadYellow", 10);
  fx().set_double("slideColorHeadMagenta", 20);
  fx().set_double("slideColorHeadCyan", 30);
  // Gang is still off, so an edit of yellow must leave cyan at 30.
  tool.context->changed_param(State{}, user_edit(), "slideColorHeadYellow");
  EXPECT_EQ(fx().get_double("slideColorHeadCyan"), 30);  // gang off: nothing moves

  // Switching gang on gives all three filters a common start at 0, dropping 10, 20 and 30.
  fx().set_bool("colorHeadGang", true);
  tool.context->changed_param(State{}, user_edit(), "colorHeadGang");
  for (const char* f : {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"})
    EXPECT_EQ(fx().get_double(f), 0) << f;

  struct Move {
    const char* moved;
    double value;
  };
  // Each filter leads once, on the same instance. After the first move all three stand at 12, then
  // magenta takes them to -7 and cyan to 3, which is why magenta is 3 in the State below.
  for (const Move m : {Move{"slideColorHeadYellow", 12}, Move{"slideColorHeadMagenta", -7}, Move{"slideColorHeadCyan", 3}}) {
    fx().set_double(m.moved, m.value);
    tool.context->changed_param(State{}, user_edit(), m.moved);
    for (const char* f : {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"})
      EXPECT_EQ(fx().get_double(f), m.value) << m.moved << " -> " << f;
  }
  const State s = tool.context->update_state(State{}, render_at(0));
  EXPECT_TRUE(s.print_options.color_head.colors_gang);
  EXPECT_EQ(s.print_options.color_head.magenta.value, 3);
}

TEST_F(FilmPrintContextTest, TheColourHeadSwitchAlsoDrivesSplitToningAndDisableAllTurnsBothToolsOff) {
  make();
  fx().set_bool("colorHeadEnabled", true);
  // Frame 5 is midway between -100 and 100, so the shadows value is 0.
  fx().set_keys("colorHeadShadowsHue", {{0, -100}, {10, 100}});
  fx().set_double("colorHeadImpact", 40);
  State s = tool.context->update_state(State{}, render_at(5));
  // The print correction switch was not touched; it is on by default.
  EXPECT_TRUE(s.print_options.enabled);
  EXPECT_TRUE(s.print_options.color_head.enabled);
  // Split toning has no switch of its own among the declared parameters and follows the colour
  // head's.
  EXPECT_TRUE(s.print_options.toning.enabled);
  EXPECT_EQ(s.print_options.toning.shadows.value, 0);
  EXPECT_EQ(s.print_options.color_head.blending.opacity.value, 40);

  s = tool.context->disable_all(s, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.print_options.enabled);
  EXPECT_FALSE(s.print_options.color_head.enabled);
  EXPECT_FALSE(s.print_options.toning.enabled);
  // Both parameters are cleared along with the State, so the next render would not turn the tools
  // on again.
  EXPECT_FALSE(fx().get_bool("printCorrectionEnabled"));
  EXPECT_FALSE(fx().get_bool("colorHeadEnabled"));
}

TEST(FilmPrintContext, WithoutAUserContainerTheMediumChoiceStaysAsDeclared) {
  // With a null user there is no storage to list, so the choice keeps its declared entry and the
  // render leaves the received medium alone.
  auto tool = make_tool<FilmPrintContext>(kShippedToolsMask, kShippedDefaultEnabledMask, nullptr);
  EXPECT_EQ(tool.fake().param(kList).props.get_strings(kOfxParamPropChoiceEnum), std::vector<std::string>{""});
  State received;
  received.print_options.print_media.profile.id = "kept";
  EXPECT_EQ(tool.context->update_state(received, render_at(0)).print_options.print_media.profile.id, "kept");
}

}  // namespace
}  // namespace lumivane::ofx::testing
