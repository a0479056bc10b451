#include "lumivane/processor/film.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "lumivane/processor/film_bloom.hpp"
#include "lumivane/processor/halation.hpp"
#include "lumivane/processor/halation_bloom_mixer.hpp"
#include "lumivane/processor/clipping_colors.hpp"
#include "lumivane/processor/false_colors.hpp"
#include "lumivane/processor/film_damage.hpp"
#include "lumivane/processor/stream_input_plugin.hpp"

namespace lumivane::processor {

namespace {

/// What a stage is made from besides the State.
struct Context {
  const void* queue;
  bool wait;
  const std::string& library_path;
  const std::shared_ptr<TextureHolder>& source;        // the post filter's source, which the monitoring aids read
  const std::shared_ptr<TextureHolder>& source_image;  // the untouched picture the output blend mixes back to
};

using Predicate = bool (*)(const State&);
using Maker = std::shared_ptr<Kernel> (*)(const Context&, const State&);
using HandOver = void (*)(Kernel&, const State&);
using Switch = bool (*)(const State&, const StageFilter& built);
using TakeMask = void (*)(Kernel&, const std::shared_ptr<TextureHolder>&);
using Holds = bool (*)(const Kernel&);  // whether the stage's kernel, as it now stands, holds to something
using ClampInput = void (*)(Kernel&, bool);

constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

bool always(const State&) { return true; }
bool never(const State&) { return false; }

/// One film stage: when it is built and how, how update feeds and switches it, and which of the
/// frame's masks it takes.
struct StageRow {
  Stage stage;
  const char* name;
  SubFilter filter;
  Predicate built;                   // whether the stage exists at all, from the include bytes
  Maker make;
  Predicate added_enabled = always;  // its enabled flag when added
  bool emplace = true;               // added to run in place
  std::size_t update_place;          // its place in its sub-filter's update
  HandOver hand_over = nullptr;      // null: it keeps the State it was built with
  Switch enabled = nullptr;          // its enabled flag after update; null: as added
  Predicate look_tool = nullptr;     // its tool's switch, one of those that let the colour transforms run
  Predicate frame_mask = nullptr;    // takes the frame's mask as auxiliary texture while no gate is drawn
  std::size_t listener_place = kNoPlace;  // its listener's place on the overscan stage, which hands it the gate's mask
  TakeMask take_overscan_mask = nullptr;
  // A stage that would change no texel does not run; see `Film::skip_idle_stages`.
  TexelFacts texels;
  Holds reads_finite = nullptr;      // as the stage stands, it reads NaN as 0, whatever `texels.reads` says
  Holds idle = nullptr;              // as the stage stands, it changes no texel but as `idle_leaves` says
  Texels idle_leaves = Texels::as_is;
  ClampInput clamp_input = nullptr;  // asks it to clamp what it reads, in place of an idle clamp before it
};

// The hooks made for a kernel type are variables holding a lambda, not function templates: the
// table's checks below compare hooks with null at compile time, and under -fsanitize=undefined
// (which keeps every null pointer check) GCC does not take a function template's address as
// non-null there.
template <typename K>
constexpr HandOver hand_over = [](Kernel& kernel, const State& state) { static_cast<K&>(kernel).set_state(state); };

template <typename K>
constexpr TakeMask take_overscan_mask = [](Kernel& kernel, const std::shared_ptr<TextureHolder>& mask) {
  static_cast<K&>(kernel).set_overscan_mask(mask);
};

std::shared_ptr<Kernel> stream(const Context& c, const LMVN_StreamSpace& space, int direction) {
  return std::make_shared<StreamTransform>(c.queue, nullptr, nullptr, space, direction, 1.0f, c.wait, c.library_path);
}

template <typename K>
constexpr Maker stage = [](const Context& c, const State& s) -> std::shared_ptr<Kernel> {
  return std::make_shared<K>(c.queue, s, nullptr, nullptr, c.wait, c.library_path);
};

bool input_side(const State& s) { return s.input.camera.include || s.input.include; }
bool print_media_side(const State& s) { return s.print_options.include && s.print_options.print_media.include; }
bool camera_side(const State& s) { return s.input.include && s.input.camera.include; }

// The monitoring aids judge the picture in the working colour space, between a pair of
// transforms into it and back.
bool monitoring_side(const State& s) {
  return (s.output.false_colors.include || s.output.clipping_colors.include) && input_side(s);
}

// The camera profile applies to camera footage only: the input space must be the camera entry.
bool camera_profile_runs(const State& s) { return s.input.space.type == LMVN_Camera && s.input.camera.enabled; }

void hand_over_camera_profile(Kernel& kernel, const State& state) {
  if (camera_profile_runs(state)) hand_over<CameraProfileKernel>(kernel, state);
}

// The mixer takes a new State only while one of its two tools is on.
bool mixer_tool_on(const State& s) { return s.halation_options.enabled || s.bloom_options.enabled; }

void hand_over_mixer(Kernel& kernel, const State& s) {
  if (mixer_tool_on(s)) static_cast<HalationBloomMixer&>(kernel).update(s);
}

bool film_normalize_enabled(const State& s, const StageFilter&) {
  const auto& print = s.print_options;
  if (print.print_media.profile.id == "linear") return s.film.enabled;
  if (s.film.profile.normalize) return s.film.enabled || print.enabled;
  return false;
}

// What each stage holds when it would change no texel of the picture but by its row's `idle_leaves`.
bool identity_transform(const Kernel& k) { return static_cast<const StreamTransform&>(k).is_identity(); }

bool neutral_source_boost(const Kernel& k) {
  const auto& input = static_cast<const SourceBoost&>(k).get_state().input;
  return !input.developer.enabled && input.camera.exposure.compensation == 0.0f;
}

bool glows_off(const Kernel& k) {
  const auto& s = static_cast<const HalationBloomMixer&>(k).get_state();
  return !s.halation_options.enabled && !s.bloom_options.enabled;
}

bool no_print_look(const Kernel& k) {
  return FilmPrintKernel::opacity(static_cast<const FilmPrintKernel&>(k).get_state().print_options) == 0.0f;
}

bool grain_reads_finite(const Kernel& k) { return static_cast<const FilmGrainKernel&>(k).reads_nan_as_zero(); }

bool no_camera_lut(const Kernel& k) { return !static_cast<const CameraProfileKernel&>(k).has_lut(); }
bool no_film_luts(const Kernel& k) { return !static_cast<const FilmBaseProfileKernel&>(k).has_luts(); }

bool full_opacity(const Kernel& k) {
  return static_cast<const OutputBlendKernel&>(k).get_state().output.opacity.mapped() == 1.0f;
}

// The transforms frame the aids: on exactly while a built aid is.
bool monitor_transform_enabled(const State& s, const StageFilter& built) {
  return (built.kernel(Stage::false_colors) && s.output.false_colors.enabled) ||
         (built.kernel(Stage::clipping_colors) && s.output.clipping_colors.enabled);
}

// Every stage in run order, the base chain's then the post filter's.
constexpr std::array<StageRow, 29> kStages{{
    {.stage = Stage::input_transform, .name = "input transform", .filter = SubFilter::base,
     .built = input_side,
     .make = [](const Context& c, const State& s) { return stream(c, s.input.space, LMVN_Inverse); },
     .added_enabled = [](const State& s) { return s.input.space_active; },
     .update_place = 0,
     .enabled = [](const State& s, const StageFilter&) { return Base::is_active(s) && s.input.space_active; },
     .texels = {Texels::as_is, Texels::finite, Alpha::kept},
     .idle = identity_transform, .idle_leaves = Texels::finite},
    {.stage = Stage::source_boost, .name = "source boost", .filter = SubFilter::base,
     .built = camera_side, .make = stage<SourceBoost>,
     .update_place = 2, .hand_over = hand_over<SourceBoost>,
     .enabled = [](const State& s, const StageFilter&) { return s.input.enabled; },
     .texels = {Texels::finite, Texels::unit, Alpha::kept},
     .idle = neutral_source_boost, .idle_leaves = Texels::unit},
    {.stage = Stage::camera_profile, .name = "camera profile", .filter = SubFilter::base,
     .built = camera_side, .make = stage<CameraProfileKernel>,
     .update_place = 3, .hand_over = hand_over_camera_profile,
     .enabled = [](const State& s, const StageFilter&) { return camera_profile_runs(s); },
     .texels = {Texels::unit, Texels::finite, Alpha::kept},
     .idle = no_camera_lut},
    {.stage = Stage::ca_reduction, .name = "chromatic aberration reduction", .filter = SubFilter::base,
     .built = [](const State& s) { return s.input.include && s.input.ca_reduction.include; },
     .make = stage<CAReductionKernel>, .emplace = false,
     .update_place = 4, .hand_over = hand_over<CAReductionKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.input.ca_reduction.enabled; },
     .look_tool = [](const State& s) { return s.input.ca_reduction.enabled; },
     .texels = {Texels::as_is, Texels::finite, Alpha::kept}},
    {.stage = Stage::white_balance, .name = "white balance", .filter = SubFilter::base,
     .built = [](const State& s) { return s.input.include; }, .make = stage<WBKernel>,
     .update_place = 5, .hand_over = hand_over<WBKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.input.enabled; },
     .texels = {Texels::finite, Texels::unit, Alpha::kept},
     .clamp_input = [](Kernel& k, bool clamps) { static_cast<WBKernel&>(k).set_clamps_input(clamps); }},
    {.stage = Stage::film_compression, .name = "film compression", .filter = SubFilter::base,
     .built = [](const State& s) { return s.film_compression.include; }, .make = stage<FilmCompression>,
     .update_place = 1, .hand_over = hand_over<FilmCompression>,
     .enabled = [](const State& s, const StageFilter&) { return s.film_compression.enabled; },
     .texels = {Texels::finite, Texels::finite}},
    // With both glows included one mixer replaces the halation and bloom stages. It is added
    // enabled and only ever switched on, so "on while either tool is" holds.
    {.stage = Stage::halation_bloom_mixer, .name = "halation and bloom mixer", .filter = SubFilter::base,
     .built = [](const State& s) { return s.halation_options.include && s.bloom_options.include; },
     .make = stage<HalationBloomMixer>, .emplace = false,
     .update_place = 8, .hand_over = hand_over_mixer,
     .enabled = [](const State&, const StageFilter&) { return true; },
     .frame_mask = mixer_tool_on,
     .listener_place = 1, .take_overscan_mask = take_overscan_mask<HalationBloomMixer>,
     .texels = {Texels::as_is, Texels::finite, Alpha::kept},
     .idle = glows_off, .idle_leaves = Texels::finite},
    {.stage = Stage::halation, .name = "halation", .filter = SubFilter::base,
     .built = [](const State& s) { return s.halation_options.include && !s.bloom_options.include; },
     .make = stage<HalationKernel>, .emplace = false,
     .update_place = 9, .hand_over = hand_over<HalationKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.halation_options.enabled; },
     .look_tool = [](const State& s) { return s.halation_options.enabled; },
     .frame_mask = always,
     .listener_place = 2, .take_overscan_mask = take_overscan_mask<HalationKernel>,
     .texels = {Texels::as_is, Texels::finite, Alpha::kept}},
    {.stage = Stage::bloom, .name = "bloom", .filter = SubFilter::base,
     .built = [](const State& s) { return s.bloom_options.include && !s.halation_options.include; },
     .make = stage<FilmBloomKernel>, .emplace = false,
     .update_place = 10, .hand_over = hand_over<FilmBloomKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.bloom_options.enabled; },
     .look_tool = [](const State& s) { return s.bloom_options.enabled; },
     .frame_mask = always,
     .listener_place = 3, .take_overscan_mask = take_overscan_mask<FilmBloomKernel>},
    // The overscan stage applies the vignette itself while it is on.
    {.stage = Stage::vignette, .name = "vignette", .filter = SubFilter::base,
     .built = [](const State& s) { return s.vignette_options.include; }, .make = stage<VignetteKernel>,
     .update_place = 11, .hand_over = hand_over<VignetteKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.vignette_options.enabled && !s.overscan.enabled; },
     .look_tool = [](const State& s) { return s.vignette_options.enabled; },
     .texels = {Texels::finite, Texels::finite}},
    {.stage = Stage::overscan, .name = "overscan", .filter = SubFilter::base,
     .built = [](const State& s) { return s.overscan.include; }, .make = stage<OverscanKernel>,
     .update_place = 19, .hand_over = hand_over<OverscanKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.overscan.enabled; },
     .texels = {Texels::as_is, Texels::finite}},
    {.stage = Stage::film_grain, .name = "film grain", .filter = SubFilter::base,
     .built = [](const State& s) { return s.grain_options.include; }, .make = stage<FilmGrainKernel>,
     .added_enabled = [](const State& s) { return s.grain_options.type == 0; }, .emplace = false,
     .update_place = 12, .hand_over = hand_over<FilmGrainKernel>,
     .enabled = [](const State& s, const StageFilter&) {
       return s.grain_options.enabled && s.grain_options.type == 0;
     },
     .look_tool = [](const State& s) { return s.grain_options.enabled; },
     .frame_mask = always,
     .listener_place = 4, .take_overscan_mask = take_overscan_mask<FilmGrainKernel>,
     .texels = {Texels::as_is, Texels::finite}, .reads_finite = grain_reads_finite},
    {.stage = Stage::scan_grain, .name = "scan grain", .filter = SubFilter::base,
     .built = [](const State& s) { return s.grain_options.include; }, .make = stage<ScanGrainKernel>,
     .added_enabled = [](const State& s) { return s.grain_options.type == 1; }, .emplace = false,
     .update_place = 13, .hand_over = hand_over<ScanGrainKernel>,
     .enabled = [](const State& s, const StageFilter&) {
       return s.grain_options.enabled && s.grain_options.type == 1;
     }},
    {.stage = Stage::film_print, .name = "film print", .filter = SubFilter::base,
     .built = [](const State& s) { return s.print_options.include; }, .make = stage<FilmPrintKernel>,
     .update_place = 6, .hand_over = hand_over<FilmPrintKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.film_breath.enabled || s.print_options.enabled; },
     .look_tool = [](const State& s) { return s.print_options.enabled; },
     .texels = {Texels::finite, Texels::finite, Alpha::kept},
     .idle = no_print_look, .idle_leaves = Texels::finite},
    {.stage = Stage::film_normalize, .name = "film normalize", .filter = SubFilter::base,
     .built = [](const State& s) { return s.film.include; },
     .make = [](const Context& c, const State&) -> std::shared_ptr<Kernel> {
       return std::make_shared<FilmNormalizeKernel>(c.queue, nullptr, nullptr, false, c.wait, c.library_path);
     },
     .update_place = 14, .enabled = film_normalize_enabled,
     .texels = {Texels::as_is, Texels::finite, Alpha::kept}},
    {.stage = Stage::film_profile, .name = "film profile", .filter = SubFilter::base,
     .built = [](const State& s) { return s.film.include; }, .make = stage<FilmProfileKernel>,
     .update_place = 15, .hand_over = hand_over<FilmProfileKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.film.enabled; },
     .look_tool = [](const State& s) { return s.film.enabled; },
     .texels = {Texels::finite, Texels::finite, Alpha::kept},
     .idle = no_film_luts},
    {.stage = Stage::print_film_profile, .name = "print film profile", .filter = SubFilter::base,
     .built = print_media_side, .make = stage<FilmPrintProfileKernel>,
     .update_place = 16, .hand_over = hand_over<FilmPrintProfileKernel>,
     .enabled = [](const State& s, const StageFilter&) {
       return s.print_options.print_media.profile.is_exist && s.print_options.enabled;
     },
     .texels = {Texels::finite, Texels::finite, Alpha::kept},
     .idle = no_film_luts},
    {.stage = Stage::print_log_transform, .name = "print log transform", .filter = SubFilter::base,
     .built = print_media_side,
     .make = [](const Context& c, const State&) { return stream(c, print_log_space(), LMVN_Inverse); },
     .added_enabled = never,
     .update_place = 17,
     .enabled = [](const State& s, const StageFilter&) {
       return s.print_options.cineon_print_space && s.print_options.enabled;
     },
     .texels = {Texels::as_is, Texels::finite, Alpha::kept},
     .idle = identity_transform, .idle_leaves = Texels::finite},
    {.stage = Stage::film_expand, .name = "film expand", .filter = SubFilter::base,
     .built = [](const State& s) { return s.expand.include; }, .make = stage<FilmExpandKernel>,
     .update_place = 21, .hand_over = hand_over<FilmExpandKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.expand.enabled; },
     .look_tool = [](const State& s) { return s.expand.enabled; },
     .texels = {Texels::finite, Texels::finite, Alpha::kept}},
    // Film breath drives the colour head, so its switch counts as a look tool here.
    {.stage = Stage::color_head, .name = "colour head", .filter = SubFilter::base,
     .built = [](const State& s) { return s.print_options.color_head.include || s.film_breath.include; },
     .make = stage<ColorHeadKernel>, .added_enabled = never,
     .update_place = 18, .hand_over = hand_over<ColorHeadKernel>,
     .enabled = [](const State& s, const StageFilter&) {
       return s.film_breath.enabled || s.print_options.color_head.enabled;
     },
     .look_tool = [](const State& s) { return s.print_options.color_head.enabled || s.film_breath.enabled; },
     .listener_place = 5, .take_overscan_mask = take_overscan_mask<ColorHeadKernel>,
     .texels = {Texels::finite, Texels::finite, Alpha::kept}},
    {.stage = Stage::film_damage, .name = "film damage", .filter = SubFilter::base,
     .built = [](const State& s) { return s.film_damage.include; }, .make = stage<FilmDamageKernel>,
     .update_place = 20, .hand_over = hand_over<FilmDamageKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.film_damage.enabled; },
     .frame_mask = always,
     .listener_place = 0, .take_overscan_mask = take_overscan_mask<FilmDamageKernel>},
    {.stage = Stage::film_saturation, .name = "film saturation", .filter = SubFilter::base,
     .built = [](const State& s) { return s.print_options.include || s.film_breath.include; },
     .make = stage<FilmSaturationKernel>,
     .update_place = 7, .hand_over = hand_over<FilmSaturationKernel>,
     .enabled = [](const State& s, const StageFilter&) { return s.film_breath.enabled || s.print_options.enabled; },
     .texels = {Texels::finite, Texels::finite}},
    {.stage = Stage::output_transform, .name = "output transform", .filter = SubFilter::base,
     .built = input_side,
     .make = [](const Context& c, const State& s) { return stream(c, s.input.space, LMVN_Forward); },
     .added_enabled = [](const State& s) { return s.output.space_active; },
     .update_place = 22,
     .enabled = [](const State& s, const StageFilter&) { return Base::is_active(s) && s.output.space_active; },
     .texels = {Texels::as_is, Texels::finite, Alpha::kept},
     .idle = identity_transform, .idle_leaves = Texels::finite},

    {.stage = Stage::output_blend, .name = "output blend", .filter = SubFilter::post,
     .built = [](const State& s) { return s.output.include; },
     .make = [](const Context& c, const State& s) -> std::shared_ptr<Kernel> {
       return std::make_shared<OutputBlendKernel>(c.queue, s, c.source_image, nullptr, nullptr, c.wait,
                                                  c.library_path);
     },
     .update_place = 0, .hand_over = hand_over<OutputBlendKernel>,
     .texels = {Texels::as_is, Texels::finite, Alpha::source},
     .idle = full_opacity, .idle_leaves = Texels::finite},
    // The weave keeps the State it was built with: the random curves wrote this render's motion
    // into that State before the chain was built.
    {.stage = Stage::gate_weave, .name = "gate weave", .filter = SubFilter::post,
     .built = [](const State& s) { return s.gate_weave.include; }, .make = stage<GateWeaveKernel>, .emplace = false,
     .update_place = 1,
     .enabled = [](const State& s, const StageFilter&) { return s.gate_weave.enabled; },
     .texels = {Texels::as_is, Texels::finite}},
    {.stage = Stage::monitor_input_transform, .name = "monitor input transform", .filter = SubFilter::post,
     .built = monitoring_side,
     .make = [](const Context& c, const State& s) { return stream(c, s.input.space, LMVN_Inverse); },
     .update_place = 4, .enabled = monitor_transform_enabled,
     .texels = {Texels::as_is, Texels::finite, Alpha::kept},
     .idle = identity_transform, .idle_leaves = Texels::finite},
    // False colours draws its legend around the picture it maps, so it keeps its own pass.
    {.stage = Stage::false_colors, .name = "false colours", .filter = SubFilter::post,
     .built = [](const State& s) { return s.output.false_colors.include; },
     .make = [](const Context& c, const State&) -> std::shared_ptr<Kernel> {
       return std::make_shared<FalseColorsKernel>(c.queue, c.source, nullptr, c.wait, c.library_path);
     },
     .emplace = false,
     .update_place = 2,
     .hand_over = [](Kernel& k, const State& s) {
       static_cast<FalseColorsKernel&>(k).set_options({s.output.false_colors.scale_enabled});
     },
     .enabled = [](const State& s, const StageFilter&) { return s.output.false_colors.enabled; }},
    {.stage = Stage::clipping_colors, .name = "clipping colours", .filter = SubFilter::post,
     .built = [](const State& s) { return s.output.clipping_colors.include; },
     .make = [](const Context& c, const State&) -> std::shared_ptr<Kernel> {
       return std::make_shared<ClippingColorsKernel>(c.queue, c.source, nullptr, c.wait, c.library_path);
     },
     .update_place = 3,
     .hand_over = [](Kernel& k, const State& s) {
       const auto& clipping = s.output.clipping_colors;
       static_cast<ClippingColorsKernel&>(k).set_options({clipping.low, clipping.high});
     },
     .enabled = [](const State& s, const StageFilter&) { return s.output.clipping_colors.enabled; }},
    {.stage = Stage::monitor_output_transform, .name = "monitor output transform", .filter = SubFilter::post,
     .built = monitoring_side,
     .make = [](const Context& c, const State& s) { return stream(c, s.input.space, LMVN_Forward); },
     .update_place = 5, .enabled = monitor_transform_enabled,
     .texels = {Texels::as_is, Texels::finite, Alpha::kept},
     .idle = identity_transform, .idle_leaves = Texels::finite},
}};

constexpr std::size_t kStageCount = kStages.size();

/// Rows of one sub-filter, ordered by one of the place columns.
struct Order {
  std::array<std::size_t, kStageCount> rows{};
  std::size_t size = 0;
};

constexpr Order order_by(SubFilter filter, std::size_t StageRow::*place) {
  Order order;
  for (std::size_t at = 0; at < kStageCount; ++at) {
    for (std::size_t row = 0; row < kStageCount; ++row) {
      if (kStages[row].filter == filter && kStages[row].*place == at) order.rows[order.size++] = row;
    }
  }
  return order;
}

// Every row of the sub-filter that has a place has its own, and the places run from 0 without a gap.
consteval bool is_order(SubFilter filter, std::size_t StageRow::*place) {
  std::size_t placed = 0;
  for (const auto& row : kStages) placed += row.filter == filter && row.*place != kNoPlace;
  for (std::size_t at = 0; at < placed; ++at) {
    std::size_t holders = 0;
    for (const auto& row : kStages) holders += row.filter == filter && row.*place == at;
    if (holders != 1) return false;
  }
  return true;
}

consteval bool rows_follow_the_stages() {
  for (std::size_t i = 0; i < kStageCount; ++i) {
    const auto& row = kStages[i];
    if (row.stage != static_cast<Stage>(i) || !row.built || !row.make || !row.added_enabled) return false;
    if ((row.listener_place != kNoPlace) != (row.take_overscan_mask != nullptr)) return false;
    if (row.listener_place != kNoPlace && row.filter != SubFilter::base) return false;
  }
  return kStageCount == static_cast<std::size_t>(Stage::monitor_output_transform) + 1;
}

static_assert(rows_follow_the_stages(), "one complete row per Stage, in the order of Stage");
static_assert(is_order(SubFilter::base, &StageRow::update_place), "each base stage has its own update place");
static_assert(is_order(SubFilter::post, &StageRow::update_place), "each post stage has its own update place");
static_assert(is_order(SubFilter::base, &StageRow::listener_place), "each listener has its own place");

constexpr Order kBaseUpdate = order_by(SubFilter::base, &StageRow::update_place);
constexpr Order kPostUpdate = order_by(SubFilter::post, &StageRow::update_place);
constexpr Order kMaskListeners = order_by(SubFilter::base, &StageRow::listener_place);

}  // namespace

const char* stage_name(Stage stage) noexcept {
  const auto index = static_cast<std::size_t>(stage);
  return index < kStageCount ? kStages[index].name : "unknown stage";
}

TexelFacts texel_facts(Stage stage, const Kernel& kernel) noexcept {
  const auto index = static_cast<std::size_t>(stage);
  if (index >= kStageCount) return {};
  const auto& row = kStages[index];
  TexelFacts facts = row.texels;
  if (row.reads_finite && row.reads_finite(kernel)) facts.reads = std::max(facts.reads, Texels::finite);
  return facts;
}

// ---- StageFilter ---------------------------------------------------------------------------------

const StageItem* StageFilter::find(Stage stage) const noexcept {
  for (const auto& item : items_) {
    if (item.stage == stage) return &item;
  }
  return nullptr;
}

std::shared_ptr<Kernel> StageFilter::kernel(Stage stage) const {
  const auto* item = find(stage);
  return item ? item->kernel : nullptr;
}

void StageFilter::add_stage(Stage stage, const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace) {
  add_kernel(kernel, enabled, emplace);
  items_.push_back(StageItem{stage, kernel, enabled, emplace});
}

void StageFilter::set_stage_enabled(Stage stage, bool enabled) {
  for (auto& item : items_) {
    if (item.stage == stage) {
      item.enabled = enabled;
      set_enabled(item.kernel, item.runs());
      return;
    }
  }
}

void StageFilter::set_stage_skipped(Stage stage, bool skipped) {
  for (auto& item : items_) {
    if (item.stage == stage) {
      item.skipped = skipped;
      set_enabled(item.kernel, item.runs());
      return;
    }
  }
}

void StageFilter::build_stages(SubFilter which, const State& state, bool wait_until_completed,
                               const std::string& library_path, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& source_image) {
  const Context context{get_command_queue(), wait_until_completed, library_path, source, source_image};
  for (const auto& row : kStages) {
    if (row.filter == which && row.built(state)) {
      add_stage(row.stage, row.make(context, state), row.added_enabled(state), row.emplace);
    }
  }
}

void StageFilter::update_stages(SubFilter which, const State& state) {
  const Order& order = which == SubFilter::base ? kBaseUpdate : kPostUpdate;
  for (std::size_t i = 0; i < order.size; ++i) {
    const auto& row = kStages[order.rows[i]];
    const auto stage = kernel(row.stage);
    if (!stage) continue;
    if (row.hand_over) row.hand_over(*stage, state);
    if (row.enabled) set_stage_enabled(row.stage, row.enabled(state, *this));
  }
}

// ---- Base ----------------------------------------------------------------------------------------

Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : StageFilter(command_queue, source, destination, wait_until_completed, library_path) {
  name_ = "Base Filter";
  build_stages(SubFilter::base, state, wait_until_completed, library_path, nullptr, nullptr);
  if (const auto overscan = std::dynamic_pointer_cast<OverscanKernel>(kernel(Stage::overscan))) {
    // The chain outlives its stages' listeners: both die with this render's Film.
    for (std::size_t i = 0; i < kMaskListeners.size; ++i) {
      const auto& row = kStages[kMaskListeners.rows[i]];
      if (!kernel(row.stage)) continue;
      overscan->add_listener([this, &row, source = overscan.get()] {
        if (const auto consumer = kernel(row.stage)) row.take_overscan_mask(*consumer, source->get_mask());
      });
    }
  }
}

Base::~Base() = default;

bool Base::is_active(const State& s) {
  for (const auto& row : kStages) {
    if (row.look_tool && row.look_tool(s)) return true;
  }
  return s.input.space.id != s.input.default_space.id;
}

void Base::update(const State& state) {
  // With the gate drawn, the overscan stage's listeners hand these stages its own mask instead.
  if (!state.overscan.enabled) {
    for (const auto& row : kStages) {
      const auto stage = row.frame_mask ? kernel(row.stage) : nullptr;
      if (stage && row.frame_mask(state)) stage->set_auxiliary(mask_);
    }
  }
  update_stages(SubFilter::base, state);
}

// ---- Post ----------------------------------------------------------------------------------------

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& source_image, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : StageFilter(command_queue, source, destination, wait_until_completed, library_path) {
  name_ = "Post Filter";
  build_stages(SubFilter::post, state, wait_until_completed, library_path, source, source_image);
}

Post::~Post() = default;

void Post::update(const State& state) { update_stages(SubFilter::post, state); }

void Post::set_source_image(const std::shared_ptr<TextureHolder>& source_image) {
  if (const auto blend = kernel(Stage::output_blend)) {
    static_cast<OutputBlendKernel&>(*blend).set_source_image(source_image);
  }
}

// ---- Film ----------------------------------------------------------------------------------------

Film::Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& mask,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path),
      base_(std::make_shared<Base>(command_queue, state, source, destination, wait_until_completed, library_path)),
      post_(std::make_shared<Post>(command_queue, state, source, source, destination, wait_until_completed,
                                   library_path)) {
  name_ = "Film Filter";
  add_filter(base_, true, true);
  add_filter(post_, true, true);
  base_->set_mask(mask);
  update(state);
}

Film::~Film() = default;

void Film::update(const State& state) {
  base_->update(state);
  post_->update(state);
  skip_idle_stages();
}

void Film::set_runs_idle_stages(bool runs) {
  runs_idle_stages_ = runs;
  skip_idle_stages();
}

std::vector<Stage> Film::stages_to_run() const {
  std::vector<Stage> stages;
  for (const StageFilter* filter : stage_filters()) {
    for (const auto& item : filter->items()) {
      if (item.runs()) stages.push_back(item.stage);
    }
  }
  return stages;
}

// An idle stage changes no texel but as its row's `idle_leaves` says: it may scrub NaN, or also
// clamp red, green and blue into [0, 1], and it writes its row's alpha. It is left out where that
// makes no difference to a single texel: where the picture reaching it already is what it would
// leave, or where the next stage that changes the picture makes as much of every texel it reads
// (idle stages between them scrub and clamp in any order alike), or can be asked to clamp it. Its
// alpha must be the one the picture already has. When no stage changes the picture at all,
// scrubbing NaN alone is no reason to run a pass: the frame then comes out as it went in, as with
// the effect switched off.
void Film::skip_idle_stages() {
  struct Step {
    StageFilter* filter;
    const StageItem* item;
    const StageRow* row;
    bool idle;
  };
  std::vector<Step> steps;
  for (StageFilter* filter : stage_filters()) {
    for (const auto& item : filter->items()) {
      const auto& row = kStages[static_cast<std::size_t>(item.stage)];
      filter->set_stage_skipped(item.stage, false);
      if (row.clamp_input) row.clamp_input(*item.kernel, false);
      if (!item.enabled) continue;
      steps.push_back({filter, &item, &row, !runs_idle_stages_ && row.idle && row.idle(*item.kernel)});
    }
  }
  // For each step, the next one that changes the picture; none after the last.
  std::vector<const Step*> next_change(steps.size(), nullptr);
  for (std::size_t i = steps.size(); i-- > 1;) next_change[i - 1] = steps[i].idle ? next_change[i] : &steps[i];
  const bool changes = std::any_of(steps.begin(), steps.end(), [](const Step& step) { return !step.idle; });

  Texels known = Texels::as_is;  // of the picture reaching the step: at first, the source's
  bool source_alpha = true;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& row = *steps[i].row;
    const Step* next = next_change[i];
    const Texels read =
        next ? texel_facts(next->row->stage, *next->item->kernel).reads : (changes ? Texels::as_is : Texels::finite);
    const bool alpha_as_is = row.texels.alpha == Alpha::kept || (row.texels.alpha == Alpha::source && source_alpha);
    bool skipped = steps[i].idle && alpha_as_is && (row.idle_leaves <= known || row.idle_leaves <= read);
    if (steps[i].idle && alpha_as_is && !skipped && next && next->row->clamp_input) {
      next->row->clamp_input(*next->item->kernel, true);
      skipped = true;
    }
    steps[i].filter->set_stage_skipped(row.stage, skipped);
    if (skipped) continue;
    known = steps[i].idle ? std::max(known, row.idle_leaves) : row.texels.writes;
    source_alpha = row.texels.alpha == Alpha::source || (row.texels.alpha == Alpha::kept && source_alpha);
  }
  // A sub-filter left without a stage is not run, so it copies nothing either.
  for (const std::shared_ptr<Filter>& filter : {std::shared_ptr<Filter>(base_), std::shared_ptr<Filter>(post_)}) {
    const auto& items = static_cast<const StageFilter&>(*filter).items();
    set_enabled(filter, std::any_of(items.begin(), items.end(), [](const StageItem& item) { return item.runs(); }));
  }
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  post_->set_source_image(source);
}

}  // namespace lumivane::processor
