/*
 * Checks the film damage tool, whose parameters are one block for each damage type plus a set of
 * global ones. The fixture stores a light and a heavy profile with distinct numbers, and "light"
 * is the default. In a profile render the whole record is copied from the profile and the globals
 * are applied over it; in "custom" the per-type parameters are read and the rest stays as
 * received. Choosing a profile through changed_param also writes its values back into the
 * parameters, so the tests compare both the returned State and the fake effect.
 */
#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/film_damage_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

// Both lists are in descriptor order, since the names built from them are compared as a sequence.
// Parameter names use this capitalised form, while find_type looks for lower-case ids.
const std::vector<std::string> kTypes{"Dust", "Hairs", "Scratches"};
const std::vector<std::string> kTypeSuffixes{"_amount", "_scale", "_size_balance", "_negative_balance", "_enabled"};

std::string type_param(const std::string& type, const std::string& suffix) { return "filmDamageGroup" + type + suffix; }

// A missing id records a failure without ending the test and returns a default PatchState, so the
// caller's later checks may fail as well.
states::PatchState find_type(const states::FilmDamage& damage, const std::string& id) {
  for (const auto& t : damage.get_damage_types())
    if (t.id == id) return t;
  ADD_FAILURE() << "no damage type " << id;
  return {};
}

// Builds a profile whose fields can be told apart by their offset from base. Base 10 gives opacity
// 11, total amount 1 and, per type, amount 17.9, scale 13, size balance 14, negative balance 15
// and opacity 16.
states::FilmDamage damage(float base) {
  states::FilmDamage d;
  d.include = false;
  d.enabled = true;
  d.period = 9;
  d.freeze = true;
  d.period_jitter = false;
  d.opacity.value = base + 1;
  d.chromaticity.value = base + 2;
  d.total_amount.value = base / 10;
  std::vector<states::PatchState> types = d.get_damage_types();
  for (auto& t : types) {
    // The fraction shows where an amount passes through an integer parameter: 17.9 becomes 17
    // there but stays 17.9 in a State.
    t.amount.value = base + 7.9f;
    t.scale.value = base + 3;
    t.size_balance.value = base + 4;
    t.negative_balance.value = base + 5;
    t.opacity.value = base + 6;
  }
  // Only the last type is off, which the tests find again as "scratches". The edited vector has to
  // be handed back with set_damage_types to take effect.
  types.back().enabled = false;
  d.set_damage_types(types);
  return d;
}

class FilmDamageContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_profile_index<FilmDamageContext::Profiles>(-1, "light",
                                                     {{"Heavy", "heavy", damage(40)}, {"Light", "light", damage(10)}});
  }
};

TEST_F(FilmDamageContextTest, DescribesEachDamageTypeOfTheRepositoryAndTheGlobals) {
  auto tool = make_tool<FilmDamageContext>();
  const FakeEffect& d = tool.described->effect;
  std::vector<std::string> names{"main_page", "filmDamageGroup", "filmDamageGlobalPresetSelector"};
  for (const auto& type : kTypes)
    for (const auto& suffix : kTypeSuffixes) names.push_back(type_param(type, suffix));
  for (const char* global : {"amountImpactDamageGroup", "filmDamageGlobalPeriod", "filmDamageGlobalOpacity",
                             "filmDamageGlobalChromaticity", "filmDamageAmountJitter", "filmDamageEnabled"})
    names.push_back(global);
  EXPECT_EQ(d.param_names(), names);

  // The jitter switch is left off the page's child list but still belongs to the damage group.
  const auto page = d.params.find("main_page")->props.get_strings(kOfxParamPropPageChild);
  EXPECT_EQ(std::count(page.begin(), page.end(), "filmDamageAmountJitter"), 0);
  EXPECT_EQ(d.params.find("filmDamageAmountJitter")->props.get_string(kOfxParamPropParent), "filmDamageGroup");
  EXPECT_EQ(d.params.find("filmDamageAmountJitter")->props.get_string(kOfxPropLongLabel), "Amount Jitter Enabled");
  EXPECT_EQ(d.params.find("filmDamageAmountJitter")->props.get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(d.params.find("filmDamageEnabled")->props.get_string(kOfxPropShortLabel), "All Damage Enabled");
  EXPECT_EQ(d.params.find("filmDamageEnabled")->props.get_int(kOfxParamPropDefault), 0);
  // The upper limit follows the default State's damage length, so the two must change together.
  EXPECT_EQ(d.params.find("filmDamageGlobalPeriod")->props.get_int(kOfxParamPropMax),
            default_state().film_damage.length);

  // The amount carries the type's name in its label; the other sliders have a short label and name
  // the type in the hint.
  const FakePropertySet& amount = d.params.find("filmDamageGroupScratches_amount")->props;
  EXPECT_EQ(amount.get_string(kOfxPropLabel), "Scratches Amount");
  EXPECT_EQ(amount.get_int(kOfxParamPropDefault), 2);
  EXPECT_EQ(amount.get_int(kOfxParamPropMax), 128);
  const FakePropertySet& scale = d.params.find("filmDamageGroupScratches_scale")->props;
  EXPECT_EQ(scale.get_string(kOfxPropLabel), "Scale");
  EXPECT_EQ(scale.get_string(kOfxParamPropHint), "Scratches Scale");
  EXPECT_EQ(scale.get_double(kOfxParamPropDefault), 20);
  EXPECT_EQ(scale.get_double(kOfxParamPropIncrement), 0.1);
  EXPECT_EQ(d.params.find("filmDamageGroupHairs_negative_balance")->props.get_string(kOfxPropLabel), "White-Black");
  EXPECT_EQ(d.params.find("filmDamageGroupDust_enabled")->props.get_string(kOfxPropLongLabel), "Dust Enabled");
}

TEST_F(FilmDamageContextTest, TheDefaultProfileGivesThePerTypeDefaultsOnlyTruncatingAmounts) {
  auto tool = make_tool<FilmDamageContext>();
  FakeEffect& fx = tool.fake();
  EXPECT_EQ(fx.param("filmDamageGlobalPresetSelector").text, "light");
  // 10 + 7.9 is cut to 17, not rounded to 18.
  EXPECT_EQ(fx.param("filmDamageGroupDust_amount").props.get_int(kOfxParamPropDefault), 17);
  EXPECT_EQ(fx.param("filmDamageGroupHairs_size_balance").props.get_double(kOfxParamPropDefault), 14);
  EXPECT_EQ(fx.param("filmDamageGroupScratches_enabled").props.get_int(kOfxParamPropDefault), 0);
  // A new instance takes only the per-type defaults from the profile; the global opacity stays at
  // 100 instead of the profile's 11.
  EXPECT_EQ(fx.param("filmDamageGlobalOpacity").props.get_double(kOfxParamPropDefault), 100);

  for (const auto& type : kTypes)
    for (const auto& suffix : kTypeSuffixes)
      EXPECT_EQ(fx.param(type_param(type, suffix)).props.get_int(kOfxParamPropSecret), 1) << type << suffix;
  for (const char* hidden : {"filmDamageGlobalPeriod", "filmDamageGlobalOpacity", "filmDamageGlobalChromaticity"})
    EXPECT_EQ(fx.param(hidden).props.get_int(kOfxParamPropSecret), 1) << hidden;
  // These stay usable with a profile, and their Secret property is not even set.
  for (const char* shown : {"amountImpactDamageGroup", "filmDamageAmountJitter", "filmDamageEnabled"})
    EXPECT_FALSE(fx.param(shown).props.has(kOfxParamPropSecret)) << shown;
}

TEST_F(FilmDamageContextTest, AProfileRenderCopiesTheWholeRecordThenAppliesTheGlobals) {
  auto tool = make_tool<FilmDamageContext>();
  FakeEffect& fx = tool.fake();
  // Frame 5 lies midway between -10 and 10, so the total amount is 0 and not the profile's 1.
  fx.set_keys("amountImpactDamageGroup", {{0, -10}, {10, 10}});
  fx.set_double("filmDamageGlobalOpacity", 55);
  fx.set_bool("filmDamageEnabled", true);
  fx.set_bool("filmDamageAmountJitter", false);
  const State s = tool.context->update_state(State{}, render_at(5));
  const states::FilmDamage& d = s.film_damage;
  // include is false in the profile, yet the result is true, so this field is not taken from the
  // profile. freeze and period_jitter below are.
  EXPECT_TRUE(d.include);
  EXPECT_TRUE(d.enabled);
  EXPECT_FALSE(d.amount_jitter);
  EXPECT_TRUE(d.freeze);
  EXPECT_FALSE(d.period_jitter);
  EXPECT_EQ(d.total_amount.value, 0);
  EXPECT_EQ(d.opacity.value, 55);
  EXPECT_EQ(d.period, 1);  // the hidden Global Period still applies
  const states::PatchState scratches = find_type(d, "scratches");
  EXPECT_FALSE(scratches.enabled);
  // The record is copied directly, without the integer parameter, so the fraction survives.
  EXPECT_FLOAT_EQ(scratches.amount.value, 17.9f);
  EXPECT_EQ(scratches.opacity.value, 16);
}

TEST_F(FilmDamageContextTest, CustomReadsEachTypesParametersAndKeepsWhatNoParameterShows) {
  auto tool = make_tool<FilmDamageContext>();
  FakeEffect& fx = tool.fake();
  // This profile render fills the State with values that no parameter shows, such as each type's
  // opacity; the custom render then starts from it.
  const State base = tool.context->update_state(State{}, render_at(0));
  fx.set_text("filmDamageGlobalPresetSelector", "custom");
  fx.set_keys("filmDamageGroupHairs_scale", {{0, 0}, {10, 80}});
  fx.set_int("filmDamageGroupHairs_amount", 33);
  fx.set_bool("filmDamageGroupHairs_enabled", false);
  fx.params.remove("filmDamageGroupDust_negative_balance");
  tool.refetch();
  const State s = tool.context->update_state(base, render_at(5));
  const states::PatchState hairs = find_type(s.film_damage, "hairs");
  EXPECT_EQ(hairs.amount.value, 33);
  // Midway between 0 and 80.
  EXPECT_EQ(hairs.scale.value, 40);
  EXPECT_FALSE(hairs.enabled);
  EXPECT_EQ(hairs.opacity.value, 16);  // from the profile rendered before
  // A missing per-type parameter gives 0 here; the 15 from the earlier profile render is not kept.
  EXPECT_EQ(find_type(s.film_damage, "dust").negative_balance.value, 0);
  EXPECT_EQ(s.film_damage.get_damage_types().size(), 3u);
}

TEST_F(FilmDamageContextTest, ChoosingAProfileDropsThePerTypeKeysButKeepsTheGlobalOnes) {
  auto tool = make_tool<FilmDamageContext>();
  FakeEffect& fx = tool.fake();
  fx.set_text("filmDamageGlobalPresetSelector", "custom");
  // Makes the per-type parameters visible first, so that the final check can see them hidden
  // again.
  tool.context->changed_param(State{}, user_edit(), "filmDamageGlobalPresetSelector");
  EXPECT_EQ(fx.param("filmDamageGroupDust_scale").props.get_int(kOfxParamPropSecret), 0);
  fx.set_keys("filmDamageGroupDust_scale", {{0, 1}, {5, 2}});
  fx.set_keys("filmDamageGlobalOpacity", {{0, 1}, {5, 2}});

  fx.set_text("filmDamageGlobalPresetSelector", "heavy");
  tool.context->changed_param(State{}, user_edit(), "filmDamageGlobalPresetSelector");
  EXPECT_TRUE(fx.param("filmDamageGroupDust_scale").keys.empty());
  // From "heavy" with base 40: scale 40 + 3 = 43, amount 47.9 cut to 47, and total amount 40 / 10
  // = 4.
  EXPECT_EQ(fx.get_double("filmDamageGroupDust_scale"), 43);
  EXPECT_EQ(fx.param("filmDamageGroupDust_amount").numbers.at(0), 47);
  EXPECT_FALSE(fx.get_bool("filmDamageGroupScratches_enabled"));
  // The global opacity keeps its keys and is written exactly once. Unlike on a new instance,
  // choosing a profile does write to the globals.
  EXPECT_EQ(fx.param("filmDamageGlobalOpacity").delete_keys_count, 0);
  EXPECT_EQ(fx.param("filmDamageGlobalOpacity").set_count, 1);
  EXPECT_EQ(fx.param("filmDamageGlobalPeriod").numbers.at(0), 9);
  EXPECT_EQ(fx.get_double("amountImpactDamageGroup"), 4);
  EXPECT_EQ(fx.param("filmDamageGroupDust_scale").props.get_int(kOfxParamPropSecret), 1);
}

TEST_F(FilmDamageContextTest, SwitchingOffActsAtOnceOnUserEditsAndDisableAllStopsTheJitterToo) {
  auto tool = make_tool<FilmDamageContext>();
  FakeEffect& fx = tool.fake();
  State on;
  on.film_damage.enabled = true;
  fx.set_bool("filmDamageEnabled", false);
  // A change made by the plugin itself leaves the State alone; the same change from the user
  // clears enabled straight away, without waiting for a render.
  EXPECT_TRUE(tool.context->changed_param(on, plugin_edit(), "filmDamageEnabled").film_damage.enabled);
  EXPECT_FALSE(tool.context->changed_param(on, user_edit(), "filmDamageEnabled").film_damage.enabled);

  // Turned on again so that disable_all has a switch to clear.
  fx.set_bool("filmDamageEnabled", true);
  const State s = tool.context->disable_all(on, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.film_damage.enabled);
  EXPECT_FALSE(s.film_damage.amount_jitter);
  EXPECT_FALSE(fx.get_bool("filmDamageEnabled"));
  EXPECT_FALSE(fx.get_bool("filmDamageAmountJitter"));
}

}  // namespace
}  // namespace lumivane::ofx::testing
