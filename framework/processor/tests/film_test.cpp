// The film processor: which stages a State builds, in which order and with which flags, how
// update switches them, and what a whole render does to a picture.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/processor/film.hpp"
#include "lumivane/processor/overscan.hpp"
#include "lumivane/processor/stream_input_plugin.hpp"
#include "lumivane/state/settings.hpp"
#include "profile_fixtures.hpp"
#include "support/queue_caches.hpp"
#include "synthetic_stream_luts.hpp"

namespace lumivane::test {
namespace {

using processor::Stage;

// One row of an expected chain. The position in the list counts as much as the flags, since the
// rows are compared in the order the stages were built.
struct Expected {
  Stage stage;
  bool enabled;
  // Defaults to false, so a row of two values claims that an enabled stage really runs. An idle
  // stage has to be marked with kSkipped, or the comparison fails.
  bool skipped = false;
};

// Enabled, but left out of the run: the stage would change no texel.
constexpr bool kSkipped = true;

// Every tool that makes the colour transforms active switched off.
State nothing_enabled() {
  // Starts from the default State and clears ten switches, the same ten that FilmActiveTest lists
  // as making the transforms active. The include flags stay as they are, so every stage of the
  // default chain is still built and merely switched off. Input, film compression, overscan, film
  // damage and the monitoring aids keep their defaults.
  State s;
  s.input.ca_reduction.enabled = s.expand.enabled = s.print_options.enabled = false;
  s.print_options.color_head.enabled = s.film.enabled = s.grain_options.enabled = false;
  s.bloom_options.enabled = s.halation_options.enabled = s.vignette_options.enabled = false;
  s.film_breath.enabled = false;
  return s;
}

LMVN_StreamSpace space_with_id(const std::string& id) {
  // Sets the id alone, which is enough to make the space differ from the default one when a test
  // looks at flags. Renders through a LUT space take the whole space from the plugin's list
  // instead, through with_input_space.
  LMVN_StreamSpace space;
  space.id = id;
  return space;
}

struct ChainCase {
  // Becomes the test's name through the generator at the end of the instantiation, so GoogleTest
  // needs it to be unique and made of letters, digits and underscores.
  std::string name;
  // A function rather than a State, so the State is made when the test body calls it and not while
  // the parameters are being listed.
  std::function<State()> state;
  std::vector<Expected> base;
  std::vector<Expected> post;
};

std::vector<Expected> items_of(const processor::StageFilter& filter) {
  // Copies the rows in the filter's own order. Nothing is sorted, so a stage that moves within the
  // chain shows up as a difference.
  std::vector<Expected> items;
  for (const auto& item : filter.items()) items.push_back({item.stage, item.enabled, item.skipped});
  return items;
}

std::string describe(const std::vector<Expected>& items) {
  // Turns a chain into one line of text, so a failed comparison prints stage names instead of raw
  // values. The off test comes first: a disabled stage reads "(off)" whatever its skipped flag
  // holds, so that flag is compared for enabled stages alone.
  std::string text;
  for (const auto& item : items) {
    text += std::string(processor::stage_name(item.stage)) +
            (!item.enabled ? " (off), " : item.skipped ? " (on, skipped), " : " (on), ");
  }
  return text;
}

// Gives the film tests a queue from GpuTest and synthetic stream LUTs, whose curves have a closed
// form the expected pictures can be computed from, as the Cineon test does with log_like.
// FilmBuiltinSpaceTest derives from GpuTest directly because it wants the module's own tables.
class FilmFixture : public GpuTest {
 protected:
  void SetUp() override {
    // The base has to set up first; the LUTs are installed before the test body builds its first
    // Film.
    GpuTest::SetUp();
    luts_.install();
  }
  SyntheticStreamLuts luts_;
};

class FilmChainTest : public FilmFixture, public ::testing::WithParamInterface<ChainCase> {};
class FilmStagesTest : public FilmFixture {};

TEST_P(FilmChainTest, BuildsAndSwitchesTheStagesOfTheState) {
  const auto& p = GetParam();
  // No update is called: building a Film already applies the State's switches. A bare Base does
  // not, which is why the source boost is off here by default but on in
  // StagesCarryTheFlagTheyWereAddedWithUntilUpdated.
  const processor::Film film(queue_, p.state());
  EXPECT_EQ(describe(items_of(*film.get_base())), describe(p.base));
  EXPECT_EQ(describe(items_of(*film.get_post())), describe(p.post));
}

// The identity input transform runs to scrub NaN before the grain, which spreads what it reads;
// the mixer with both glows off, the film profile without LUTs and the identity output transform
// change nothing there.
const std::vector<Expected> kDefaultBase{
    {Stage::input_transform, true}, {Stage::source_boost, false}, {Stage::camera_profile, false},
    {Stage::ca_reduction, false}, {Stage::white_balance, false}, {Stage::film_compression, false},
    {Stage::halation_bloom_mixer, true, kSkipped}, {Stage::vignette, false}, {Stage::overscan, false},
    {Stage::film_grain, true}, {Stage::scan_grain, false}, {Stage::film_print, true}, {Stage::film_normalize, true},
    {Stage::film_profile, true, kSkipped}, {Stage::print_film_profile, false}, {Stage::print_log_transform, false},
    {Stage::film_expand, true}, {Stage::color_head, false}, {Stage::film_damage, false},
    {Stage::film_saturation, true}, {Stage::output_transform, true, kSkipped}};
// Film saturation sets the alpha, so the blend at full opacity still gives back the source's.
const std::vector<Expected> kDefaultPost{{Stage::output_blend, true},
                                         {Stage::monitor_input_transform, false},
                                         {Stage::false_colors, false},
                                         {Stage::clipping_colors, false},
                                         {Stage::monitor_output_transform, false}};
// The base chain with one stage's flags changed.
std::vector<Expected> default_base_with(std::initializer_list<Expected> changed) {
  // Replaces whole rows, the skipped flag included. Passing the mixer as enabled with no third
  // value therefore also clears its kSkipped and states that it now runs. A stage that is not in
  // the default chain matches no row and adds nothing, so this helper can change rows but not
  // lengthen the chain.
  auto items = kDefaultBase;
  for (const auto& change : changed) {
    for (auto& item : items) {
      if (item.stage == change.stage) item = change;
    }
  }
  return items;
}
// Every tool that changes the picture off: nothing runs.
const std::vector<Expected> kToolsOffPost{{Stage::output_blend, true, kSkipped},
                                          {Stage::monitor_input_transform, false},
                                          {Stage::false_colors, false},
                                          {Stage::clipping_colors, false},
                                          {Stage::monitor_output_transform, false}};

// Each case states both chains in full. Besides the switches, the rows follow one rule for
// skipping: a stage at neutral settings is left out unless a later stage depends on the NaN it
// would scrub. With the grain on, the first enabled stage ahead of it that can scrub has to run,
// be it the input transform or, where that is off or not built, the mixer.
INSTANTIATE_TEST_SUITE_P(
    States, FilmChainTest,
    ::testing::Values(
        ChainCase{"EveryIncludeOffBuildsNothing", all_includes_off, {}, {}},
        ChainCase{"DefaultState", [] { return State{}; }, kDefaultBase, kDefaultPost},
        ChainCase{"NoInputRecordsNoTransforms",
                  [] {
                    // Dropping both records takes away the four input tools and the transforms at
                    // both ends, and the monitor transforms in the post chain go with them. The
                    // mixer is then the first enabled stage before the grain, so it runs although
                    // both glows are off.
                    State s;
                    s.input.include = s.input.camera.include = false;
                    return s;
                  },
                  {{Stage::film_compression, false}, {Stage::halation_bloom_mixer, true}, {Stage::vignette, false},
                   {Stage::overscan, false}, {Stage::film_grain, true}, {Stage::scan_grain, false},
                   {Stage::film_print, true}, {Stage::film_normalize, true}, {Stage::film_profile, true, kSkipped},
                   {Stage::print_film_profile, false}, {Stage::print_log_transform, false},
                   {Stage::film_expand, true}, {Stage::color_head, false}, {Stage::film_damage, false},
                   {Stage::film_saturation, true}},
                  {{Stage::output_blend, true}, {Stage::false_colors, false}, {Stage::clipping_colors, false}}},
        ChainCase{"CameraRecordAloneBuildsTransforms",
                  [] {
                    // One of the two records is enough to build both transforms. Nothing stands
                    // between them that could read a NaN, so the identity pair is enabled but
                    // skipped.
                    auto s = all_includes_off();
                    s.input.camera.include = true;
                    return s;
                  },
                  {{Stage::input_transform, true, kSkipped}, {Stage::output_transform, true, kSkipped}},
                  {}},
        ChainCase{"NothingEnabledDefaultSpaceDisablesTransforms",
                  [] {
                    // Both space bytes are on, yet the transforms stay off: on the default space
                    // they also need one of the look tools. The mixer remains enabled because no
                    // switch turns it off, and the blend is skipped because no stage has touched
                    // the alpha and the opacity is full.
                    auto s = nothing_enabled();
                    s.input.space_active = s.output.space_active = true;
                    return s;
                  },
                  {{Stage::input_transform, false}, {Stage::source_boost, false}, {Stage::camera_profile, false},
                   {Stage::ca_reduction, false}, {Stage::white_balance, false}, {Stage::film_compression, false},
                   {Stage::halation_bloom_mixer, true, kSkipped}, {Stage::vignette, false}, {Stage::overscan, false},
                   {Stage::film_grain, false}, {Stage::scan_grain, false}, {Stage::film_print, false},
                   {Stage::film_normalize, false}, {Stage::film_profile, false}, {Stage::print_film_profile, false},
                   {Stage::print_log_transform, false}, {Stage::film_expand, false}, {Stage::color_head, false},
                   {Stage::film_damage, false}, {Stage::film_saturation, false}, {Stage::output_transform, false}},
                  kToolsOffPost},
        ChainCase{"NothingEnabledOtherSpaceEnablesTransforms",
                  [] {
                    // The opposite of the case before: a space other than the default enables the
                    // transforms with no look tool on. The input space alone decides this for the
                    // output transform too. Both are skipped, as this space's transform is the
                    // identity and no running stage needs its scrubbing.
                    auto s = nothing_enabled();
                    s.input.space = space_with_id("rec_2020_g22");
                    return s;
                  },
                  {{Stage::input_transform, true, kSkipped}, {Stage::source_boost, false},
                   {Stage::camera_profile, false}, {Stage::ca_reduction, false}, {Stage::white_balance, false},
                   {Stage::film_compression, false}, {Stage::halation_bloom_mixer, true, kSkipped},
                   {Stage::vignette, false}, {Stage::overscan, false}, {Stage::film_grain, false},
                   {Stage::scan_grain, false}, {Stage::film_print, false}, {Stage::film_normalize, false},
                   {Stage::film_profile, false}, {Stage::print_film_profile, false},
                   {Stage::print_log_transform, false}, {Stage::film_expand, false}, {Stage::color_head, false},
                   {Stage::film_damage, false}, {Stage::film_saturation, false},
                   {Stage::output_transform, true, kSkipped}},
                  kToolsOffPost},
        ChainCase{"SpaceActiveBytesGateEachTransform",
                  [] {
                    // The input byte switches the input transform and leaves the output one alone.
                    // The grain still needs its input free of NaN, so the mixer goes from skipped
                    // to running.
                    State s;
                    s.input.space_active = false;
                    return s;
                  },
                  default_base_with({{Stage::input_transform, false}, {Stage::halation_bloom_mixer, true}}),
                  kDefaultPost},
        ChainCase{"OutputSpaceActiveByteGatesTheOutputTransform",
                  [] {
                    // The output transform was skipped in the default chain anyway, so clearing
                    // its byte changes that one row and no other stage has to take over.
                    State s;
                    s.output.space_active = false;
                    return s;
                  },
                  default_base_with({{Stage::output_transform, false}}), kDefaultPost},
        ChainCase{"LinearPrintMediumNormalizesWithTheFilmOnly",
                  [] {
                    // This case and the next five pin down when the film normalize is on. With a
                    // linear print medium it follows the film switch alone. With another medium it
                    // needs the profile's normalize flag and either the film or the print. Here
                    // the medium is linear and the film is off, so it is off although the print is
                    // on.
                    State s;
                    s.print_options.print_media.profile.id = "linear";
                    s.film.profile.normalize = false;
                    s.film.enabled = false;
                    return s;
                  },
                  default_base_with({{Stage::film_normalize, false}, {Stage::film_profile, false}}), kDefaultPost},
        ChainCase{"LinearPrintMediumNormalizesWithTheFilmWhateverTheProfileSays",
                  [] {
                    // Linear medium with the film on: the normalize runs even though the profile's
                    // flag is cleared, which leaves the default chain unchanged.
                    State s;
                    s.print_options.print_media.profile.id = "linear";
                    s.film.profile.normalize = false;
                    return s;
                  },
                  kDefaultBase, kDefaultPost},
        ChainCase{"LinearPrintMediumIgnoresThePrintSwitch",
                  [] {
                    // Here the profile's flag keeps its default, which is set, and the print is
                    // on. With another medium that would be enough to normalize; with the linear
                    // one it is not.
                    State s;
                    s.print_options.print_media.profile.id = "linear";
                    s.film.enabled = false;
                    return s;
                  },
                  default_base_with({{Stage::film_normalize, false}, {Stage::film_profile, false}}), kDefaultPost},
        ChainCase{"NormalizeFlagClearNoNormalize",
                  [] {
                    // The medium is not linear now, so the cleared flag decides, with film and
                    // print both on.
                    State s;
                    s.film.profile.normalize = false;
                    return s;
                  },
                  default_base_with({{Stage::film_normalize, false}}), kDefaultPost},
        ChainCase{"NormalizingProfileNormalizesForThePrintAlone",
                  [] {
                    // The print alone is enough to keep the normalize on when the profile's flag
                    // is set; the film profile stage goes off with the film.
                    State s;
                    s.film.enabled = false;
                    return s;
                  },
                  default_base_with({{Stage::film_profile, false}}), kDefaultPost},
        ChainCase{"NormalizingProfileWithFilmAndPrintOffNoNormalize",
                  [] {
                    // With neither film nor print the set flag has nothing to act for. The
                    // saturation goes off as well, because it follows the print and the film
                    // breath and not the film.
                    State s;
                    s.film.enabled = s.print_options.enabled = false;
                    return s;
                  },
                  default_base_with({{Stage::film_print, false}, {Stage::film_normalize, false},
                                     {Stage::film_profile, false}, {Stage::film_saturation, false}}),
                  kDefaultPost},
        ChainCase{"CineonPrintSpaceEnablesPrintLog",
                  [] {
                    // The print log transform is built in every chain that has the print, but
                    // starts off; this flag together with the print switch turns it on.
                    State s;
                    s.print_options.cineon_print_space = true;
                    return s;
                  },
                  default_base_with({{Stage::print_log_transform, true}}), kDefaultPost},
        ChainCase{"CineonPrintSpaceWithThePrintOffNoPrintLog",
                  [] {
                    // The film is still on, so the film normalize stays. Print, print log and
                    // saturation go off together.
                    State s;
                    s.print_options.cineon_print_space = true;
                    s.print_options.enabled = false;
                    return s;
                  },
                  default_base_with({{Stage::film_print, false}, {Stage::film_saturation, false}}), kDefaultPost},
        ChainCase{"FilmBreathAloneDrivesSaturation",
                  [] {
                    // The print's own record is left out, yet the film breath's record is enough
                    // to build the colour head and the saturation, and its switch turns both on.
                    auto s = all_includes_off();
                    s.film_breath.include = true;
                    s.film_breath.enabled = true;
                    return s;
                  },
                  {{Stage::color_head, true}, {Stage::film_saturation, true}},
                  {}},
        ChainCase{"FilmBreathHoldsThePrintStagesOn",
                  [] {
                    // Compare with the case before last, where the print off takes the print and
                    // saturation stages with it. The film breath keeps both running and adds the
                    // colour head.
                    State s;
                    s.print_options.enabled = false;
                    s.film_breath.include = s.film_breath.enabled = true;
                    return s;
                  },
                  default_base_with({{Stage::color_head, true}}), kDefaultPost}),
    [](const auto& info) { return info.param.name; });

TEST_F(FilmStagesTest, StagesAreAddedInPlaceExceptThatThePrintLogStartsOff) {
  const processor::Film film(queue_, State{});
  // The glow and grain stages read neighbouring texels of their input, so they never run in place.
  const auto in_place = [](Stage stage) {
    // The chromatic aberration reduction works through textures of its own; it is recorded so.
    if (stage == Stage::ca_reduction) return false;
    // The default State includes both glows, so its chain holds the mixer and neither of the two
    // single glow stages; those two names match no item here.
    return stage != Stage::film_grain && stage != Stage::scan_grain && stage != Stage::halation_bloom_mixer &&
           stage != Stage::halation && stage != Stage::bloom;
  };
  // The flag is compared for every item, the disabled ones too, because it is set when a stage is
  // added and not when it is switched.
  for (const auto& item : film.get_base()->items()) {
    EXPECT_EQ(item.emplace, in_place(item.stage)) << processor::stage_name(item.stage);
  }
  // False colours draws its legend around the picture it maps, so it keeps its own pass.
  for (const auto& item : film.get_post()->items()) {
    EXPECT_EQ(item.emplace, item.stage != Stage::false_colors) << processor::stage_name(item.stage);
  }
  // The stage is off in the default State, but its kernel is built all the same and can be
  // inspected.
  const auto print_log = film.get_base()->kernel(Stage::print_log_transform);
  ASSERT_TRUE(print_log);
  // The cast is not checked at run time. It holds because these three stages are built from
  // StreamTransform; a stage that changed its kernel type would need this test changed with it.
  const auto& transform = static_cast<const StreamTransform&>(*print_log);
  EXPECT_EQ(transform.get_space().id, "cineon_print_log");
  EXPECT_EQ(transform.get_direction(), LMVN_Inverse);
  const auto& input = static_cast<const StreamTransform&>(*film.get_base()->kernel(Stage::input_transform));
  const auto& output = static_cast<const StreamTransform&>(*film.get_base()->kernel(Stage::output_transform));
  // The two ends run in opposite directions, which is what lets a picture come back to its own
  // space. The print log transform above also runs inverse, but in a space of its own that does
  // not follow the State's input space.
  EXPECT_EQ(input.get_direction(), LMVN_Inverse);
  EXPECT_EQ(output.get_direction(), LMVN_Forward);
  EXPECT_EQ(input.get_impact(), 1.0f);
}

// Which stage exists and whether it is enabled, for the switches that decide it; nullopt: not built.
struct SwitchCase {
  const char* name;
  std::function<void(State&)> change;
  Stage stage;
  std::optional<bool> enabled;
};

TEST_F(FilmStagesTest, StagesFollowTheirSwitches) {
  // The input switch alone does not run the camera profile, as the case "camera profile only on
  // camera footage" shows; the space's type has to say camera as well.
  const auto camera_footage = [](State& s) {
    s.input.space.type = LMVN_Camera;
    s.input.enabled = true;
  };
  // Leaves out the other glow's record, which makes the chain build the single glow's own stage in
  // place of the mixer. The switch of the glow that remains then shows up as that stage's flag,
  // which the mixer would hide, being enabled in either case.
  const auto glow_alone = [](State& s, bool halation, bool on) {
    if (halation) {
      s.bloom_options.include = false;
      s.halation_options.enabled = on;
    } else {
      s.halation_options.include = false;
      s.bloom_options.enabled = on;
    }
  };
  // Every case changes a fresh default State, so a case with an empty change states a default:
  // overscan, film damage and the monitoring aids off, film grain on. The changes are held in
  // std::function because some of them capture the two helpers above, which a plain function
  // pointer could not do.
  const SwitchCase cases[] = {
      {"no camera record: no source boost", [](State& s) { s.input.camera.include = false; }, Stage::source_boost,
       std::nullopt},
      {"no camera record: no camera profile", [](State& s) { s.input.camera.include = false; }, Stage::camera_profile,
       std::nullopt},
      {"no camera record: white balance stays",
       [](State& s) {
         // The white balance is off by default, so the input has to be switched on to show that
         // the stage is both built and enabled without the camera record.
         s.input.camera.include = false;
         s.input.enabled = true;
       },
       Stage::white_balance, true},
      {"no camera record: CA reduction stays",
       [](State& s) {
         s.input.camera.include = false;
         s.input.ca_reduction.enabled = true;
       },
       Stage::ca_reduction, true},
      {"no CA record", [](State& s) { s.input.ca_reduction.include = false; }, Stage::ca_reduction, std::nullopt},
      {"input on runs the source boost", [](State& s) { s.input.enabled = true; }, Stage::source_boost, true},
      {"camera profile only on camera footage", [](State& s) { s.input.enabled = true; }, Stage::camera_profile, false},
      {"camera footage runs the camera profile", camera_footage, Stage::camera_profile, true},
      {"camera footage with the camera off",
       [&](State& s) { camera_footage(s); s.input.camera.enabled = false; }, Stage::camera_profile, false},
      {"film compression on", [](State& s) { s.film_compression.enabled = true; }, Stage::film_compression, true},
      {"no film compression record", [](State& s) { s.film_compression.include = false; }, Stage::film_compression,
       std::nullopt},
      {"print off, film breath on: print runs",
       [](State& s) { s.print_options.enabled = false; s.film_breath.enabled = true; }, Stage::film_print, true},
      {"print off", [](State& s) { s.print_options.enabled = false; }, Stage::film_print, false},
      {"film off", [](State& s) { s.film.enabled = false; }, Stage::film_profile, false},
      {"print medium on disk", [](State& s) { s.print_options.print_media.profile.is_exist = true; },
       Stage::print_film_profile, true},
      {"print medium on disk, print off",
       [](State& s) { s.print_options.print_media.profile.is_exist = true; s.print_options.enabled = false; },
       Stage::print_film_profile, false},
      {"no print medium record", [](State& s) { s.print_options.print_media.include = false; },
       Stage::print_film_profile, std::nullopt},
      {"colour head on", [](State& s) { s.print_options.color_head.enabled = true; }, Stage::color_head, true},
      {"film breath on runs the colour head", [](State& s) { s.film_breath.enabled = true; }, Stage::color_head, true},
      {"no colour head or film breath record",
       [](State& s) { s.print_options.color_head.include = s.film_breath.include = false; }, Stage::color_head,
       std::nullopt},
      {"halation alone on", [&](State& s) { glow_alone(s, true, true); }, Stage::halation, true},
      {"halation alone off", [&](State& s) { glow_alone(s, true, false); }, Stage::halation, false},
      {"bloom alone on", [&](State& s) { glow_alone(s, false, true); }, Stage::bloom, true},
      {"bloom alone off", [&](State& s) { glow_alone(s, false, false); }, Stage::bloom, false},
      {"vignette on", [](State& s) { s.vignette_options.enabled = true; }, Stage::vignette, true},
      {"vignette on, drawn by the overscan",
       [](State& s) { s.vignette_options.enabled = s.overscan.enabled = true; }, Stage::vignette, false},
      {"overscan on", [](State& s) { s.overscan.enabled = true; }, Stage::overscan, true},
      {"overscan off", [](State&) {}, Stage::overscan, false},
      {"film grain type", [](State&) {}, Stage::film_grain, true},
      {"film grain, scan type", [](State& s) { s.grain_options.type = 1; }, Stage::film_grain, false},
      {"film grain off", [](State& s) { s.grain_options.enabled = false; }, Stage::film_grain, false},
      {"scan grain type", [](State& s) { s.grain_options.type = 1; }, Stage::scan_grain, true},
      {"scan grain off", [](State& s) { s.grain_options.type = 1; s.grain_options.enabled = false; },
       Stage::scan_grain, false},
      {"no grain of an unknown type", [](State& s) { s.grain_options.type = 2; }, Stage::scan_grain, false},
      {"film expand off", [](State& s) { s.expand.enabled = false; }, Stage::film_expand, false},
      {"film damage on", [](State& s) { s.film_damage.enabled = true; }, Stage::film_damage, true},
      {"film damage off", [](State&) {}, Stage::film_damage, false},
      {"print off, film breath on: saturation runs",
       [](State& s) { s.print_options.enabled = false; s.film_breath.enabled = true; }, Stage::film_saturation, true},
      {"print off: no saturation", [](State& s) { s.print_options.enabled = false; }, Stage::film_saturation, false},
      {"gate weave on", [](State& s) { s.gate_weave.include = s.gate_weave.enabled = true; }, Stage::gate_weave, true},
      {"gate weave off", [](State& s) { s.gate_weave.include = true; }, Stage::gate_weave, false},
      {"false colours on", [](State& s) { s.output.false_colors.enabled = true; }, Stage::false_colors, true},
      {"false colours on: the monitor transforms frame it",
       [](State& s) { s.output.false_colors.enabled = true; }, Stage::monitor_input_transform, true},
      {"clipping colours on: the monitor transforms frame it",
       [](State& s) { s.output.clipping_colors.enabled = true; }, Stage::monitor_output_transform, true},
      {"clipping colours on", [](State& s) { s.output.clipping_colors.enabled = true; }, Stage::clipping_colors,
       true},
      {"monitoring aids off: no monitor transforms", [](State&) {}, Stage::monitor_input_transform, false},
      {"false colours on but not built: no monitor transforms for it",
       [](State& s) { s.output.false_colors.include = false; s.output.false_colors.enabled = true; },
       Stage::monitor_input_transform, false},
      {"monitoring aids off: false colours off", [](State&) {}, Stage::false_colors, false},
      {"monitoring aids off: clipping colours off", [](State&) {}, Stage::clipping_colors, false},
  };
  for (const auto& c : cases) {
    State state;
    c.change(state);
    const processor::Film film(queue_, state);
    // A stage stands in one of the two chains, so the base is searched first and the post chain
    // after it; null from both means that it was not built.
    const auto* item = film.get_base()->find(c.stage);
    if (!item) item = film.get_post()->find(c.stage);
    // Checks existence before the flag. Passing it also guarantees that the optional holds a value
    // whenever the item exists, so the dereference below is valid. A failure ends the whole test
    // and the cases after it do not run.
    ASSERT_EQ(item != nullptr, c.enabled.has_value()) << c.name;
    if (item) {
      EXPECT_EQ(item->enabled, *c.enabled) << c.name;
    }
  }
}

// Before the first update every stage carries the flag it was added with.
TEST_F(FilmStagesTest, StagesCarryTheFlagTheyWereAddedWithUntilUpdated) {
  const struct {
    const char* name;
    void (*change)(State&);
    // The stages expected to start off. Any other stage in either chain must start on, so a newly
    // added stage that starts off has to be listed here.
    std::vector<Stage> off;
  } cases[] = {
      {"default", [](State&) {}, {Stage::scan_grain, Stage::print_log_transform, Stage::color_head}},
      {"spaces inactive, scan grain",
       [](State& s) {
         // The two space bytes and the grain type are already read while the stages are added. The
         // other switches are not: the colour head and the print log start off in both cases, and
         // the vignette or the overscan start on although the default State has them off.
         s.input.space_active = s.output.space_active = false;
         s.grain_options.type = 1;
       },
       {Stage::input_transform, Stage::film_grain, Stage::print_log_transform, Stage::color_head,
        Stage::output_transform}},
  };
  for (const auto& c : cases) {
    State state;
    c.change(state);
    // Built directly and not through a Film, since a Film would already have applied the State.
    // Null textures are enough because nothing is rendered.
    const processor::Base base(queue_, state, nullptr, nullptr);
    const processor::Post post(queue_, state, nullptr, nullptr, nullptr);
    for (const processor::StageFilter* filter : std::array<const processor::StageFilter*, 2>{&base, &post}) {
      for (const auto& item : filter->items()) {
        const bool off = std::find(c.off.begin(), c.off.end(), item.stage) != c.off.end();
        EXPECT_EQ(item.enabled, !off) << c.name << ": " << processor::stage_name(item.stage);
      }
    }
  }
}

TEST_F(FilmStagesTest, UpdateSwitchesTheBuiltStagesAgain) {
  processor::Film film(queue_, State{});
  // The chain was built from the default State, and this one changes switches without touching an
  // include flag, so the same stages remain and only their flags move.
  auto off = nothing_enabled();
  film.update(off);
  // The mixer is only ever switched on: with both glows off it passes the picture through.
  for (const auto& item : film.get_base()->items()) {
    EXPECT_EQ(item.enabled, item.stage == Stage::halation_bloom_mixer) << processor::stage_name(item.stage);
  }
  // Going back must restore the skipped marks as well as the switches, since the text compared
  // holds both.
  film.update(State{});
  EXPECT_EQ(describe(items_of(*film.get_base())), describe(kDefaultBase));
}

// The frame's mask reaches the stages that need it as their auxiliary texture while no gate is
// drawn; the mixer takes it only while one of its glows is on.
TEST_F(FilmStagesTest, TheFrameMaskReachesItsStagesWhileNoGateIsDrawn) {
  // Its size and texels do not matter: the test asks whether a stage holds this very texture and
  // renders nothing.
  const auto mask = make_empty(queue_, 2, 2);
  const struct {
    const char* name;
    void (*change)(State&);
    // The full list of holders for the case; every other stage in the base chain must not hold the
    // mask. The film damage is listed although it is off by default, and halation or bloom alone
    // takes the mask with its glow still off, unlike the mixer.
    std::vector<Stage> takers;
  } cases[] = {
      {"a glow on", [](State& s) { s.halation_options.enabled = true; },
       {Stage::halation_bloom_mixer, Stage::film_grain, Stage::film_damage}},
      {"both glows off",
       [](State& s) { s.halation_options.enabled = s.bloom_options.enabled = false; },
       {Stage::film_grain, Stage::film_damage}},
      {"halation alone", [](State& s) { s.bloom_options.include = false; },
       {Stage::halation, Stage::film_grain, Stage::film_damage}},
      {"bloom alone", [](State& s) { s.halation_options.include = false; },
       {Stage::bloom, Stage::film_grain, Stage::film_damage}},
      {"gate drawn",
       [](State& s) {
         s.halation_options.enabled = true;
         s.overscan.enabled = true;
       },
       {}},
  };
  for (const auto& c : cases) {
    State state;
    c.change(state);
    processor::Base base(queue_, state, nullptr, nullptr);
    // The mask is set before the update, so the check sees what each stage holds once the State
    // has been applied. With the overscan on, no stage may hold it.
    base.set_mask(mask);
    base.update(state);
    for (const auto& item : base.items()) {
      const bool takes = std::find(c.takers.begin(), c.takers.end(), item.stage) != c.takers.end();
      // Compares identity with the mask, in both directions. A stage that keeps some other
      // auxiliary texture of its own counts as not taking it.
      EXPECT_EQ(item.kernel->get_auxiliary() == mask, takes) << c.name << ": " << processor::stage_name(item.stage);
    }
  }
}

// Which tool switches let the colour transforms run on the default space: the look tools do,
// the others do not.
TEST(FilmActiveTest, OnlyTheLookToolsLetTheTransformsRunOnTheDefaultSpace) {
  // No fixture and no queue: is_active answers from the State alone, before any stage exists.
  const struct {
    const char* name;
    void (*on)(State&);
    bool active;
  } cases[] = {
      {"chromatic aberration reduction", [](State& s) { s.input.ca_reduction.enabled = true; }, true},
      {"film expand", [](State& s) { s.expand.enabled = true; }, true},
      {"print", [](State& s) { s.print_options.enabled = true; }, true},
      {"colour head", [](State& s) { s.print_options.color_head.enabled = true; }, true},
      {"film", [](State& s) { s.film.enabled = true; }, true},
      {"grain", [](State& s) { s.grain_options.enabled = true; }, true},
      {"bloom", [](State& s) { s.bloom_options.enabled = true; }, true},
      {"halation", [](State& s) { s.halation_options.enabled = true; }, true},
      {"vignette", [](State& s) { s.vignette_options.enabled = true; }, true},
      {"film breath", [](State& s) { s.film_breath.enabled = true; }, true},
      {"nothing", [](State&) {}, false},
      {"input", [](State& s) { s.input.enabled = s.input.camera.enabled = true; }, false},
      {"film compression", [](State& s) { s.film_compression.enabled = true; }, false},
      {"overscan", [](State& s) { s.overscan.enabled = true; }, false},
      {"film damage", [](State& s) { s.film_damage.enabled = true; }, false},
      {"gate weave", [](State& s) { s.gate_weave.enabled = true; }, false},
      {"monitoring aids",
       [](State& s) { s.output.false_colors.enabled = s.output.clipping_colors.enabled = true; }, false},
  };
  for (const auto& c : cases) {
    // Starting from the default State would prove nothing, because tools such as the film and the
    // print are on there and would answer for the switch under test. The "nothing" case confirms
    // that this starting point is inactive.
    auto state = nothing_enabled();
    c.on(state);
    EXPECT_EQ(processor::Base::is_active(state), c.active) << c.name;
  }
}

// ---- Renders ---------------------------------------------------------------------------------

class FilmRenderTest : public FilmFixture {
 protected:
  // Renders with a Film of its own, so no flag, texture or earlier State carries over between
  // calls. The number of pixels has to be a multiple of the width, as the height is the whole
  // quotient of the two.
  std::vector<Pixel> render(const State& state, const std::vector<Pixel>& input, std::size_t width) {
    auto source = make_picture(queue_, input, width);
    auto destination = make_empty(queue_, width, input.size() / width);
    processor::Film film(queue_, state);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    return read_picture(destination);
  }

  // Four rows of probes, so the chain runs over a picture and not a single line.
  std::vector<Pixel> picture() {
    // Repeats the eight probes in each row, raised by 0.01 per row in red, green and blue, so the
    // last row lies 0.03 above the first. The alpha is left as it is. The result is 32 pixels,
    // which the callers render at a width of 8.
    std::vector<Pixel> pixels;
    for (int row = 0; row < 4; ++row) {
      for (auto p : probe_pixels()) {
        for (int c = 0; c < 3; ++c) p[c] += 0.01f * row;
        pixels.push_back(p);
      }
    }
    return pixels;
  }

  State with_input_space(State state, const std::string& id) {
    // These settings are global and not part of the State, so they are made before the list that
    // reads the spaces. The default space is taken from the same list as the chosen one, which
    // keeps the comparison between the two meaningful. The rest of the State passed in is kept.
    settings::set_host_type(0);
    settings::set_extended_input_spaces(true);
    const processor::video::StreamInputPlugin list;
    state.input.space = list.get_space(list.index_of_id(id));
    state.input.default_space = list.default_space();
    return state;
  }
};

TEST_F(FilmRenderTest, EveryIncludeOffRendersAnExactCopy) {
  const auto input = picture();
  // No stage is built in either chain, so the film itself has to carry the source to the
  // destination, and without any rounding.
  expect_identical(render(all_includes_off(), input, 8), input);
}

TEST_F(FilmRenderTest, IdentitySpaceWithTransformsOnPassesValuesOutsideTheUnitRange) {
  const auto state = with_input_space(nothing_enabled(), "rec_2020_g22");
  // No look tool is on, so it is the space differing from the default that makes this true.
  ASSERT_TRUE(processor::Base::is_active(state));
  const processor::Film film(queue_, state);
  EXPECT_TRUE(film.get_base()->find(Stage::input_transform)->enabled);
  EXPECT_TRUE(film.get_base()->find(Stage::output_transform)->enabled);
  const auto input = picture();
  // Enabled does not mean run: an identity transform may be left out of the pass. Either way the
  // values below 0 and above 1 must come back exactly, with neither a clamp nor a rounding on the
  // path.
  expect_identical(render(state, input, 8), input);
}

class FilmLogSpaceTest : public FilmRenderTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(FilmLogSpaceTest, TurnsBothTransformsOnAndRoundTripsWithinHalfFloatPrecision) {
  const auto state = with_input_space(nothing_enabled(), GetParam());
  const processor::Film film(queue_, state);
  EXPECT_TRUE(film.get_base()->find(Stage::input_transform)->enabled);
  EXPECT_TRUE(film.get_base()->find(Stage::output_transform)->enabled);
  std::vector<Pixel> input;
  // Three different ramps, so the colours leave the grey axis: red rises, blue falls and green
  // wraps in steps of 0.29. Pixel 4, for example, has green 1.16 less 1, or 0.16. All values stay
  // within [0, 1], where the LUTs are defined.
  for (int i = 0; i < 64; ++i) input.push_back({i / 63.0f, std::fmod(i * 0.29f, 1.0f), 1.0f - i / 63.0f, 0.5f});
  // 1/2048 is the distance between neighbouring half floats from 0.5 up to 1, so the round trip
  // may be off by about one such step at the bright end.
  expect_near(render(state, input, 16), input, 1.0f / 2048.0f);
}

INSTANTIATE_TEST_SUITE_P(Spaces, FilmLogSpaceTest,
                         ::testing::Values("aces_cct_ap1", "dvr_wg_rec709", "dvr_wg_intermediate"));

// The same with the module's own 65-node tables, over the range each pair can carry there and
// back: a display-referred working encoding holds no ACEScct value beyond display white, and the
// DaVinci Intermediate tone curve flattens towards its top. The tolerance is what the two tables
// allow: half-float precision for DaVinci Wide Gamut/BT.709; the ACEScct pair is accurate to
// 1.5e-3 each way, and the Intermediate pair's forward table steepens towards white.
struct BuiltinCase {
  std::string id;
  float low;
  float high;
  float tolerance;
};

// Derives from GpuTest and not from FilmFixture, so the synthetic LUTs are not installed and the
// transforms read the module's own tables.
class FilmBuiltinSpaceTest : public GpuTest, public ::testing::WithParamInterface<BuiltinCase> {};

TEST_P(FilmBuiltinSpaceTest, RoundTripsNeutralsWithinHalfFloatPrecision) {
  const auto& p = GetParam();
  // The same steps as with_input_space, which belongs to the render fixture and is not available
  // here. The settings again come before the list.
  settings::set_host_type(0);
  settings::set_extended_input_spaces(true);
  const processor::video::StreamInputPlugin list;
  auto state = nothing_enabled();
  state.input.space = list.get_space(list.index_of_id(p.id));
  state.input.default_space = list.default_space();
  std::vector<Pixel> input;
  for (int i = 0; i < 32; ++i) {
    // Spreads 32 values evenly and includes both ends: from 0.1 to 0.7 the first is 0.1, the last
    // 0.7 and the step about 0.019. Equal channels keep the test on the grey axis.
    const float v = p.low + (p.high - p.low) * i / 31.0f;
    input.push_back({v, v, v, 1.0f});
  }
  auto source = make_picture(queue_, input, 8);
  auto destination = make_empty(queue_, 8, 4);
  processor::Film film(queue_, state);
  film.set_source(source);
  film.set_destination(destination);
  film.process();
  expect_near(read_picture(destination), input, p.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Spaces, FilmBuiltinSpaceTest,
                         ::testing::Values(BuiltinCase{"aces_cct_ap1", 0.1f, 0.7f, 3e-3f},
                                           BuiltinCase{"dvr_wg_rec709", 0.0f, 1.0f, 1.0f / 2048.0f},
                                           BuiltinCase{"dvr_wg_intermediate", 0.0f, 0.75f, 1.5e-3f}),
                         [](const auto& info) { return info.param.id; });

TEST_F(FilmRenderTest, CineonInputConvertsOnlyOnTheWayOut) {
  const auto state = with_input_space(nothing_enabled(), "cineon_log");
  const std::vector<Pixel> input{{0.0f, 0.25f, 0.5f, 1.0f}, {0.75f, 1.0f, 0.125f, 0.5f}};
  // The strength of the one curve the expected picture applies. The input side is expected to
  // leave the picture alone, so a single forward log remains and the picture does not come back as
  // it went in.
  const float a = SyntheticStreamLuts::kStrength[3];
  std::vector<Pixel> expected;
  // The alpha goes through unchanged, which the two different alphas of the input make visible.
  for (const auto& p : input) expected.push_back({log_like(p[0], a), log_like(p[1], a), log_like(p[2], a), p[3]});
  expect_near(render(state, input, 2), expected, 2e-4f);
}

// The default chain in run order: normalize, expand, saturation, then the output blend; the
// white point below the default makes the order of normalize and expand visible.
TEST_F(FilmRenderTest, DefaultChainRunsItsStagesInOrder) {
  State state;
  // Grain is random from frame to frame; its own tests check it.
  state.grain_options.enabled = false;
  // The three settings are percentages, and the model below uses them as 0.8, 0.6 and 0.75. None
  // is left at a neutral value, so a stage that is left out or run out of turn shows in the
  // result.
  state.expand.whites.value = 80.0f;
  state.print_options.saturation.value = 60.0f;
  state.output.opacity.value = 75.0f;
  const auto input = picture();
  // This and srgb_encode together model the film normalize: BT.709 values are decoded to linear
  // light and encoded again with the sRGB curve. Both have a straight part near black, which also
  // carries values below 0 without a power of a negative number.
  auto rec709_decode = [](float x) { return x < 0.081f ? x / 4.5f : std::pow((x + 0.099f) / 1.099f, 1.0f / 0.45f); };
  auto srgb_encode = [](float y) { return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f; };
  std::vector<Pixel> expected;
  for (const auto& p : input) {
    Pixel c;
    // Normalize first, then expand. An input of 0.5 becomes about 0.546 and, divided by 0.8, about
    // 0.683. In the other order it would be 0.625 first and about 0.662 at the end, far outside
    // the tolerance. The clamp belongs to the expand and comes before the saturation.
    for (int i = 0; i < 3; ++i) c[i] = std::clamp(srgb_encode(rec709_decode(p[i])) / 0.8f, 0.0f, 1.0f);
    const float grey = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    Pixel r;
    for (int i = 0; i < 3; ++i) {
      // The saturation acts twice: the colour is pulled towards its grey by 0.6, clamped, and the
      // result is mixed with the grey by 0.6 again, so 0.36 of the distance remains. With grey 0.5
      // and a channel at 0.9 the steps give 0.74 and then 0.644.
      const float saturated = grey + (std::clamp(grey + (c[i] - grey) * 0.6f, 0.0f, 1.0f) - grey) * 0.6f;
      // The blend mixes with the untouched source pixel, not with the normalized or expanded one,
      // so values outside [0, 1] in the source still show through at a quarter of their weight.
      r[i] = p[i] * 0.25f + saturated * 0.75f;
    }
    // The saturation sets the alpha, but the blend puts the source's back.
    r[3] = p[3];
    expected.push_back(r);
  }
  expect_near(render(state, input, 8), expected, 5e-5f);
}

// With overscan on, the overscan stage applies the vignette itself, in the frame's geometry, or
// unchanged when it falls back: the chain applies it exactly once.
TEST_F(FilmRenderTest, WithOverscanOnTheVignetteIsAppliedOnce) {
  constexpr int w = 48, h = 27;
  std::vector<Pixel> input;
  // Red rises along x from 0.3 to 0.77 and blue falls along y from 0.8 to 0.28, so a shift, a
  // scale or a second darkening changes texels. No value touches 0 or 1, where a clamp could hide
  // a difference.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) input.push_back({0.3f + 0.01f * x, 0.6f, 0.8f - 0.02f * y, 1.0f});
  // The reference: the overscan kernel run by itself with the same State, its vignette included.
  // If the chain ran its own vignette stage as well, the picture would be darkened twice and
  // differ from this.
  const auto overscan_alone = [&](const State& state) {
    auto destination = make_empty(queue_, w, h);
    OverscanKernel(queue_, state, make_picture(queue_, input, w), destination).process();
    return read_picture(destination);
  };
  // The first id is a gate the overscan can draw; the second names none and takes the fallback, in
  // which the vignette must still be applied once.
  for (const char* gate : {"film_gates_academy_super_35mm_137", "no_such_gate"}) {
    SCOPED_TRACE(gate);
    State state = all_includes_off();
    state.vignette_options.include = state.vignette_options.enabled = true;
    state.vignette_options.exposure.value = -2.0f;
    state.overscan.include = state.overscan.enabled = true;
    state.overscan.id = gate;
    const auto rendered = render(state, input, w);
    expect_near(rendered, overscan_alone(state), 1e-6f);
    // The picture was rendered before this switch is cleared and is not affected by it. The
    // reference without the vignette has to differ, or the comparison above would also pass with a
    // vignette that does nothing.
    state.vignette_options.enabled = false;
    EXPECT_NE(rendered, overscan_alone(state)) << "the vignette changes nothing";
  }
}

// A chain renders with the State of its last update, not the one it was built with: each stage
// takes the new State, values and all.
TEST_F(FilmRenderTest, AnUpdatedChainRendersWithTheNewState) {
  State built;
  built.grain_options.enabled = false;  // random from frame to frame
  built.vignette_options.include = built.vignette_options.enabled = true;
  // A copy, so both States build the same stages and differ in three values alone. A stage that
  // kept its old values would render the built State's look.
  State updated = built;
  updated.expand.whites.value = 80.0f;
  updated.print_options.saturation.value = 60.0f;
  updated.vignette_options.exposure.value = -2.0f;
  const auto input = picture();
  auto source = make_picture(queue_, input, 8);
  auto destination = make_empty(queue_, 8, input.size() / 8);
  processor::Film film(queue_, built);
  // The update comes before the textures are set and before the first render, so no render with
  // the old State takes place on this film.
  film.update(updated);
  film.set_source(source);
  film.set_destination(destination);
  film.process();
  const auto rendered = read_picture(destination);
  // Compared with a film built from the new State directly: updating and rebuilding have to give
  // exactly the same picture.
  expect_identical(rendered, render(updated, input, 8));
  EXPECT_NE(rendered, render(built, input, 8)) << "the update changes nothing";
}

TEST_F(FilmRenderTest, OutputBlendFallsBackToTheSourceSetOnTheFilm) {
  State state;
  // Changes the picture strongly, so an exact copy can come only from the blend. The grain may
  // stay on here although it is random, because at zero opacity nothing of the chain reaches the
  // output.
  state.expand.whites.value = 50.0f;
  state.output.opacity.value = 0.0f;
  const auto input = picture();
  expect_identical(render(state, input, 8), input);
}

// A render on a queue that goes leaves nothing on the queue's context: every cache the chain fills
// drops what it made on the queue (the stream LUTs, the gate patches and the overscan's zero
// texel, the grain canvas, the print LUT and its identity cube, the false-colour legend, the
// programs and the kernels).
TEST_F(FilmRenderTest, NothingMadeOnAQueueThatGoesIsLeftOnItsContext) {
  // The settings that follow switch on the tools whose caches the test is about. The space is one
  // with LUTs, as an identity space would have no tables to leave behind.
  State state = with_input_space(State{}, "aces_cct_ap1");
  state.print_options.exposure = 1.0f;
  state.overscan.enabled = true;
  state.grain_options.canvas_size = {96.0f, 64.0f};
  state.output.false_colors.include = state.output.false_colors.enabled = true;
  const auto input = picture();
  // Everything made on the queue lives inside the callback, the film and its textures included, so
  // they are gone when the references are counted and whatever is left would be held by a cache.
  EXPECT_EQ(context_references_left([&](const void* queue) {
              processor::Film film(queue, state);
              const processor::Film& built = film;
              // Without these checks a stage that was not enabled would fill no cache, and the
              // count of zero would prove nothing for it.
              ASSERT_TRUE(built.get_base()->find(Stage::overscan)->enabled);
              ASSERT_TRUE(built.get_post()->find(Stage::false_colors)->enabled);
              auto destination = make_empty(queue, 8, 4);
              film.set_source(make_picture(queue, input, 8));
              film.set_destination(destination);
              film.process();
              read_picture(destination);
            }),
            0u);
}

// ---- Stages that would change nothing ------------------------------------------------------------

// Texels no stage may treat differently for being skipped: values outside [0, 1], negative zeros,
// infinities and NaN, with alphas of their own; two rows of eight.
std::vector<Pixel> hostile_picture() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The eight probes form the first row and the pixels below the second. A NaN appears once each
  // in red, green and alpha beside ordinary values, so a stage that lets it spread to other
  // channels shows.
  auto pixels = probe_pixels();
  for (const Pixel& p : std::vector<Pixel>{{nan, 0.5f, -0.0f, 1.0f},
                                           {inf, -inf, 0.25f, 0.5f},
                                           {-0.0f, 2.0f, -3.0f, nan},
                                           {0.3f, nan, inf, 0.0f},
                                           {-0.0f, -0.0f, -0.0f, -0.0f},
                                           {1e6f, -1e6f, 0.5f, 2.0f},
                                           {0.0f, 1.0f, 0.5f, inf},
                                           {0.7f, 0.2f, 0.9f, 0.6f}}) {
    pixels.push_back(p);
  }
  return pixels;
}

// Bit for bit, NaN and the sign of zero included.
void expect_same_bits(const std::vector<Pixel>& actual, const std::vector<Pixel>& expected) {
  // Compares bit patterns, since a float comparison calls NaN unequal to itself and takes -0 and 0
  // as equal. The size check keeps the indexing in range; when it fails it leaves this helper, but
  // not the test that called it.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i][c]), std::bit_cast<std::uint32_t>(expected[i][c]))
          << "pixel " << i << " channel " << c << ": " << actual[i][c] << " expected " << expected[i][c];
    }
  }
}

// A stage that would change no texel where it stands is left out; where it would, it runs.
struct IdleCase {
  const char* name;
  std::function<void(State&)> change;
  Stage stage;
  // Says whether the enabled stage is expected to be left out. The stage has to be enabled in
  // either case.
  bool skipped;
};

class FilmIdleStageTest : public FilmRenderTest {
 protected:
  void TearDown() override {
    // Both caches outlive the fixture, so the profiles loaded from this test's folder are dropped
    // here, before the base tears down. Later tests write profiles under the same file names.
    film_profile_cache().clear();
    camera_profile_cache().clear();
    FilmRenderTest::TearDown();
  }

  // Like render, but on a film the caller keeps, so the same chain can render twice with its idle
  // stages left out and then run. The width is fixed at 8.
  std::vector<Pixel> render_film(processor::Film& film, const std::vector<Pixel>& input) {
    auto destination = make_empty(queue_, 8, input.size() / 8);
    film.set_source(make_picture(queue_, input, 8));
    film.set_destination(destination);
    film.process();
    return read_picture(destination);
  }

  // A film profile of three cubes, and a camera profile of one: both stages then change the picture.
  states::CLutFile film_luts() {
    const auto identity = [](float v) { return v; };
    // The first of the three curves squares its input, taking 0.5 to 0.25, and the other two are
    // the identity. One changed curve is enough to keep the stage from counting as idle.
    return profiles_.write("film.mlut", {[](float v) { return v * v; }, identity, identity});
  }
  // Maps [0, 1] onto [0.2, 0.8]: 0 becomes 0.2, 0.5 stays and 1 becomes 0.8, so nearly every texel
  // changes.
  states::CLutFile camera_lut() { return profiles_.write("camera.clut", {[](float v) { return 0.2f + 0.6f * v; }}); }

  // Holds the files the profiles above refer to, so it has to outlive the films that load them; as
  // a member it lasts for the whole test.
  ProfileFolder profiles_;
};

TEST_F(FilmIdleStageTest, SkipsAStageThatWouldChangeNoTexelAndRendersTheSameBits) {
  const auto camera_footage = [&](State& s) {
    s.input.space.type = LMVN_Camera;
    s.input.enabled = true;
    s.input.camera.profile = camera_lut();
  };
  // Print and grain off: nothing sets the alpha, and the film normalize, which reads NaN as it
  // comes, is the first stage that changes the picture.
  const auto print_off = [](State& s) { s.print_options.enabled = false; };
  // Idle depends on the place as well as the settings. A neutral stage may be left out if whatever
  // follows does its scrubbing or clamping anyway: the source boost is skipped before the white
  // balance, which clamps too, but has to run before the chromatic aberration reduction. The blend
  // is skipped only at full opacity with the alpha kept by every stage before it.
  const IdleCase cases[] = {
      {"identity input transform before the film print", [](State&) {}, Stage::input_transform, true},
      {"identity input transform scrubbing NaN for the film normalize", print_off, Stage::input_transform, false},
      {"input transform of a LUT space",
       [&](State& s) { s = with_input_space(s, "dvr_wg_rec709"); s.grain_options.enabled = false; },
       Stage::input_transform, false},
      {"identity output transform after the saturation", [](State&) {}, Stage::output_transform, true},
      {"mixer with both glows off", [](State&) {}, Stage::halation_bloom_mixer, true},
      {"mixer with the halation on", [](State& s) { s.halation_options.enabled = true; }, Stage::halation_bloom_mixer,
       false},
      {"mixer with the bloom on", [](State& s) { s.bloom_options.enabled = true; }, Stage::halation_bloom_mixer,
       false},
      {"mixer with both glows off scrubbing NaN for the film normalize",
       [&](State& s) { print_off(s); s.input.space_active = false; }, Stage::halation_bloom_mixer, false},
      {"film profile without LUTs", [](State&) {}, Stage::film_profile, true},
      {"film profile with LUTs", [&](State& s) { s.film.profile = film_luts(); }, Stage::film_profile, false},
      {"print film profile whose file is missing",
       [](State& s) { s.print_options.print_media.profile.is_exist = true; }, Stage::print_film_profile, true},
      {"print film profile with LUTs", [&](State& s) { s.print_options.print_media.profile = film_luts(); },
       Stage::print_film_profile, false},
      {"camera profile without its file",
       [&](State& s) { camera_footage(s); s.input.camera.profile.local_path = "missing.clut"; },
       Stage::camera_profile, true},
      {"camera profile with its LUT", camera_footage, Stage::camera_profile, false},
      {"neutral source boost before the camera profile's clamp", camera_footage, Stage::source_boost, true},
      {"neutral source boost before the white balance, which clamps for it",
       [](State& s) { s.input.enabled = true; }, Stage::source_boost, true},
      {"neutral source boost before the chromatic aberration reduction",
       [](State& s) { s.input.enabled = s.input.ca_reduction.enabled = true; }, Stage::source_boost, false},
      {"source boost with exposure",
       [&](State& s) { camera_footage(s); s.input.camera.exposure.compensation = 0.5f; }, Stage::source_boost,
       false},
      {"source boost with the developer on",
       [&](State& s) { camera_footage(s); s.input.developer.enabled = true; }, Stage::source_boost, false},
      {"blend at full opacity, every stage keeping the alpha", print_off, Stage::output_blend, true},
      {"blend at full opacity after the saturation set the alpha", [](State&) {}, Stage::output_blend, false},
      {"blend at three quarters, every stage keeping the alpha",
       [&](State& s) { print_off(s); s.output.opacity.value = 75.0f; }, Stage::output_blend, false},
  };
  const auto input = hostile_picture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    // Set before the case's own change. It also takes away a stage that needs scrubbed input, so
    // the print or the film normalize is the next reader that decides whether an early stage can
    // be skipped.
    state.grain_options.enabled = false;  // random from frame to frame
    c.change(state);
    processor::Film film(queue_, state);
    const auto* item = film.get_base()->find(c.stage);
    if (!item) item = film.get_post()->find(c.stage);
    // A disabled stage does not run either, so the skipped flag would say nothing about it.
    ASSERT_TRUE(item && item->enabled);
    EXPECT_EQ(item->skipped, c.skipped);
    const auto rendered = render_film(film, input);
    // Takes effect on the chain as it stands, without an update. The second render then runs the
    // stages the first one left out, and the two must agree in every bit for the skipping to be
    // right.
    film.set_runs_idle_stages(true);
    EXPECT_FALSE(film.get_base()->find(c.stage) && film.get_base()->find(c.stage)->skipped);
    expect_same_bits(rendered, render_film(film, input));
  }
}

// With every tool that changes the picture off, no stage runs, not even to scrub NaN: the frame
// comes out as it went in, as with the effect switched off. The input tool cannot be switched off:
// at neutral settings its white balance still runs, its matrices rounding the picture a little,
// and clamps for the source boost.
TEST_F(FilmIdleStageTest, AFrameWithEveryToolOffRunsOnlyWhatChangesThePicture) {
  const struct {
    const char* name;
    void (*change)(State&);
    // The stages expected to run, in order. In the last case the source boost is enabled too, but
    // it is neutral and the white balance clamps after it, so it is not listed.
    std::vector<Stage> runs;
  } cases[] = {
      {"default space", [](State&) {}, {}},
      {"identity space", [](State& s) { s.input.space = space_with_id("rec_2020_g22"); }, {}},
      {"input tool at neutral settings", [](State& s) { s.input.enabled = true; }, {Stage::white_balance}},
  };
  const auto input = hostile_picture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = nothing_enabled();
    c.change(state);
    processor::Film film(queue_, state);
    EXPECT_EQ(film.stages_to_run(), c.runs);
    // Compared only where no stage runs, since the white balance rounds the picture. The input
    // holds NaN and negative zeros, so a single scrubbing pass would already fail this.
    if (c.runs.empty()) expect_same_bits(render_film(film, input), input);
  }
}

// ---- What each stage makes of texels ------------------------------------------------------------

// The picture with every NaN read as 0, and with red, green and blue clamped into [0, 1] as well.
std::vector<Pixel> scrubbed(std::vector<Pixel> pixels, bool clamped) {
  // Works on its own copy. NaN has to be replaced before the clamp, because std::clamp hands NaN
  // back unchanged. An infinity stays without the clamp and becomes 0 or 1 with it, while -0 keeps
  // its sign in both. The alpha loses its NaN but is not clamped.
  for (auto& p : pixels) {
    for (int c = 0; c < 4; ++c) {
      if (std::isnan(p[c])) p[c] = 0.0f;
      if (clamped && c < 3) p[c] = std::clamp(p[c], 0.0f, 1.0f);
    }
  }
  return pixels;
}

// Each stage's kernel, changing the picture, run alone on texels no stage may misread, does to
// them what the stage table says: it reads them as if NaN were 0 (and red, green and blue were
// clamped, where the table says so), writes no NaN (and only [0, 1], where it says so), and writes
// the alpha it read (the source's, for the blend with the picture as its source).
TEST_F(FilmIdleStageTest, EveryStageTreatsTexelsAsTheTableSays) {
  // Assigns a changed copy over the State, keeping its other settings. A space with LUTs is needed
  // because an identity transform would count as idle and fail the check that the stage runs.
  const auto lut_space = [&](State& s) { s = with_input_space(s, "dvr_wg_rec709"); };
  const struct {
    Stage stage;
    std::function<void(State&)> change;
  } cases[] = {
      {Stage::input_transform, lut_space},
      {Stage::source_boost,
       [](State& s) {
         s.input.enabled = s.input.developer.enabled = true;
         s.input.developer.contrast.value = 40.0f;
         s.input.camera.exposure.compensation = 0.5f;
       }},
      {Stage::camera_profile,
       [&](State& s) {
         // The input switch is left alone: footage of the camera type and a profile whose file
         // exists are enough for this stage to run.
         s.input.space.type = LMVN_Camera;
         s.input.camera.profile = camera_lut();
       }},
      {Stage::ca_reduction, [](State& s) { s.input.ca_reduction.enabled = true; }},
      {Stage::white_balance, [](State& s) { s.input.enabled = true; s.input.wb.temperature.value = 30.0f; }},
      {Stage::film_compression, [](State& s) { s.film_compression.enabled = true; }},
      {Stage::halation_bloom_mixer, [](State& s) { s.halation_options.enabled = s.bloom_options.enabled = true; }},
      {Stage::halation, [](State& s) { s.bloom_options.include = false; s.halation_options.enabled = true; }},
      {Stage::vignette, [](State& s) { s.vignette_options.enabled = true; s.vignette_options.exposure.value = -2.0f; }},
      {Stage::overscan, [](State& s) { s.overscan.enabled = true; }},
      {Stage::film_grain, [](State& s) { s.grain_options.enabled = true; }},
      {Stage::film_print, [](State&) {}},
      {Stage::film_normalize, [](State&) {}},
      {Stage::film_profile, [&](State& s) { s.film.profile = film_luts(); }},
      {Stage::print_film_profile, [&](State& s) { s.print_options.print_media.profile = film_luts(); }},
      {Stage::print_log_transform, [](State& s) { s.print_options.cineon_print_space = true; }},
      {Stage::film_expand, [](State& s) { s.expand.whites.value = 80.0f; }},
      {Stage::film_expand,
       [](State& s) {
         // The film expand appears a second time with another mode and half the impact, as the
         // table's statements have to hold for these settings as well as for the default ones.
         s.expand.whites.value = 80.0f;
         s.expand.value.mode = LMVN_Luminosity;
         s.expand.value.impact = 0.5f;
       }},
      {Stage::color_head,
       [](State& s) {
         s.print_options.color_head.enabled = true;
         s.print_options.color_head.cyan.value = 20.0f;
       }},
      {Stage::film_saturation, [](State& s) { s.print_options.saturation.value = 60.0f; }},
      {Stage::output_transform, lut_space},
      {Stage::output_blend, [](State& s) { s.output.opacity.value = 60.0f; }},
      {Stage::gate_weave, [](State& s) { s.gate_weave.include = s.gate_weave.enabled = true; }},
      {Stage::monitor_input_transform, [&](State& s) { lut_space(s); s.output.false_colors.enabled = true; }},
      {Stage::monitor_output_transform, [&](State& s) { lut_space(s); s.output.false_colors.enabled = true; }},
  };
  const auto input = hostile_picture();
  // Runs one kernel with textures of its own, outside the chain, so no neighbouring stage can
  // scrub or clamp on its behalf.
  const auto run_alone = [&](Kernel& kernel, const std::vector<Pixel>& pixels) {
    auto destination = make_empty(queue_, 8, pixels.size() / 8);
    kernel.process(make_picture(queue_, pixels, 8), destination);
    return read_picture(destination);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(processor::stage_name(c.stage));
    State state;
    // Off for every case, then switched on again by the film grain's own case, whose change runs
    // after this line.
    state.grain_options.enabled = false;
    c.change(state);
    processor::Film film(queue_, state);
    const auto* item = film.get_base()->find(c.stage);
    if (!item) item = film.get_post()->find(c.stage);
    // An idle stage could meet the statements below without doing anything, so each case has to
    // make its stage change the picture.
    ASSERT_TRUE(item && item->runs()) << "the case does not run the stage";
    const auto facts = processor::texel_facts(c.stage);
    const auto out = run_alone(*item->kernel, input);
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (int ch = 0; ch < 4; ++ch) {
        // Relies on the order of Texels: unit has to rank above finite for its stages to be
        // checked for NaN too. Finite is tested here as free of NaN; an infinity passes.
        if (facts.writes >= processor::Texels::finite) EXPECT_FALSE(std::isnan(out[i][ch])) << "texel " << i;
        if (facts.writes == processor::Texels::unit && ch < 3) {
          EXPECT_TRUE(out[i][ch] >= 0.0f && out[i][ch] <= 1.0f) << "texel " << i << ": " << out[i][ch];
        }
      }
      // A stage that does not set its own alpha must hand on the one it read, with NaN read as 0.
      // The texel whose alpha is NaN therefore comes out with 0, an infinite alpha stays infinite
      // and -0 keeps its sign, since bits are compared.
      if (facts.alpha != processor::Alpha::own) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i][3]), std::bit_cast<std::uint32_t>(scrubbed(input, false)[i][3]))
            << "alpha of texel " << i;
      }
    }
    // Where the table says a stage reads texels cleaned up, cleaning them beforehand must change
    // no bit of its output. For a stage that reads them clamped, an infinite red has to give the
    // same result as 1. A stage that reads texels as they are makes no such promise and is not run
    // again.
    if (facts.reads != processor::Texels::as_is) {
      expect_same_bits(out, run_alone(*item->kernel, scrubbed(input, facts.reads == processor::Texels::unit)));
    }
  }
}

}  // namespace
}  // namespace lumivane::test
