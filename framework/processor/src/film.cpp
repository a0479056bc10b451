#include "lumivane/processor/film.hpp"

#include <array>

#include "lumivane/processor/film_bloom.hpp"
#include "lumivane/processor/halation.hpp"
#include "lumivane/processor/halation_bloom_mixer.hpp"
#include "lumivane/processor/clipping_colors.hpp"
#include "lumivane/processor/false_colors.hpp"
#include "lumivane/processor/film_damage.hpp"
#include "lumivane/processor/stream_input_plugin.hpp"

namespace lumivane::processor {

namespace {

struct Context {
  const void* queue;
  bool wait;
  const std::string& library_path;
};

using Predicate = bool (*)(const State&);
using Maker = std::shared_ptr<Kernel> (*)(const Context&, const State&);
using HandOver = void (*)(Kernel&, const State&);
using Switch = bool (*)(const State&, bool active);

/// One stage of a sub-filter: when it is built, its flags when added, how it is made.
struct BuildRow {
  Stage stage;
  Predicate built;
  Predicate added_enabled;
  bool emplace;
  Maker make;
};

/// What update does for a built stage: hand over the State (or not) and set its enabled flag.
struct UpdateRow {
  Stage stage;
  HandOver hand_over;
  Switch enabled;
};

bool always(const State&) { return true; }
bool never(const State&) { return false; }

template <typename K>
void hand_over(Kernel& kernel, const State& state) {
  static_cast<K&>(kernel).set_state(state);
}

std::shared_ptr<Kernel> stream(const Context& c, const LMVN_StreamSpace& space, int direction) {
  return std::make_shared<StreamTransform>(c.queue, nullptr, nullptr, space, direction, 1.0f, c.wait, c.library_path);
}

template <typename K>
std::shared_ptr<Kernel> stage(const Context& c, const State& s) {
  return std::make_shared<K>(c.queue, s, nullptr, nullptr, c.wait, c.library_path);
}

bool input_side(const State& s) { return s.input.camera.include || s.input.include; }
bool print_media_side(const State& s) { return s.print_options.include && s.print_options.print_media.include; }

bool camera_side(const State& s) { return s.input.include && s.input.camera.include; }

// The camera profile applies to camera footage only: the input space must be the camera entry.
bool camera_profile_runs(const State& s) { return s.input.space.type == LMVN_Camera && s.input.camera.enabled; }

void hand_over_camera_profile(Kernel& kernel, const State& state) {
  if (camera_profile_runs(state)) hand_over<CameraProfileKernel>(kernel, state);
}

// The base chain in run order.
const std::array<BuildRow, 23> kBaseChain{{
    {Stage::input_transform, input_side, [](const State& s) { return s.input.space_active; }, true,
     [](const Context& c, const State& s) { return stream(c, s.input.space, LMVN_Inverse); }},
    {Stage::source_boost, camera_side, always, true, stage<SourceBoost>},
    {Stage::camera_profile, camera_side, always, true, stage<CameraProfileKernel>},
    {Stage::ca_reduction, [](const State& s) { return s.input.include && s.input.ca_reduction.include; }, always, false,
     stage<CAReductionKernel>},
    {Stage::white_balance, [](const State& s) { return s.input.include; }, always, true, stage<WBKernel>},
    {Stage::film_compression, [](const State& s) { return s.film_compression.include; }, always, true,
     stage<FilmCompression>},
    {Stage::halation_bloom_mixer, [](const State& s) { return s.halation_options.include && s.bloom_options.include; },
     always, false, stage<HalationBloomMixer>},
    {Stage::halation, [](const State& s) { return s.halation_options.include && !s.bloom_options.include; }, always,
     false, stage<HalationKernel>},
    {Stage::bloom, [](const State& s) { return s.bloom_options.include && !s.halation_options.include; }, always,
     false, stage<FilmBloomKernel>},
    {Stage::vignette, [](const State& s) { return s.vignette_options.include; }, always, true, stage<VignetteKernel>},
    {Stage::overscan, [](const State& s) { return s.overscan.include; }, always, true, stage<OverscanKernel>},
    {Stage::film_grain, [](const State& s) { return s.grain_options.include; },
     [](const State& s) { return s.grain_options.type == 0; }, false, stage<FilmGrainKernel>},
    {Stage::scan_grain, [](const State& s) { return s.grain_options.include; },
     [](const State& s) { return s.grain_options.type == 1; }, false, stage<ScanGrainKernel>},
    {Stage::film_print, [](const State& s) { return s.print_options.include; }, always, true, stage<FilmPrintKernel>},
    {Stage::film_normalize, [](const State& s) { return s.film.include; }, always, true,
     [](const Context& c, const State&) -> std::shared_ptr<Kernel> {
       return std::make_shared<FilmNormalizeKernel>(c.queue, nullptr, nullptr, false, c.wait, c.library_path);
     }},
    {Stage::film_profile, [](const State& s) { return s.film.include; }, always, true, stage<FilmProfileKernel>},
    {Stage::print_film_profile, print_media_side, always, true, stage<FilmPrintProfileKernel>},
    {Stage::print_log_transform, print_media_side, never, true,
     [](const Context& c, const State&) { return stream(c, print_log_space(), LMVN_Inverse); }},
    {Stage::film_expand, [](const State& s) { return s.expand.include; }, always, true, stage<FilmExpandKernel>},
    {Stage::color_head, [](const State& s) { return s.print_options.color_head.include || s.film_breath.include; },
     never, true, stage<ColorHeadKernel>},
    {Stage::film_damage, [](const State& s) { return s.film_damage.include; }, always, true,
     stage<FilmDamageKernel>},
    {Stage::film_saturation, [](const State& s) { return s.print_options.include || s.film_breath.include; }, always,
     true, stage<FilmSaturationKernel>},
    {Stage::output_transform, input_side, [](const State& s) { return s.output.space_active; }, true,
     [](const Context& c, const State& s) { return stream(c, s.input.space, LMVN_Forward); }},
}};

// The mixer takes a new State only while one of its two tools is on.
void hand_over_mixer(Kernel& kernel, const State& s) {
  if (s.halation_options.enabled || s.bloom_options.enabled) static_cast<HalationBloomMixer&>(kernel).update(s);
}

// The stages that take the frame's mask texture as their auxiliary texture while no gate is
// drawn; with the gate drawn, the overscan stage hands them its own mask instead.
struct AuxiliaryRow {
  Stage stage;
  Predicate takes;
};

const std::array<AuxiliaryRow, 5> kAuxiliaryMask{{
    {Stage::halation_bloom_mixer, [](const State& s) { return s.halation_options.enabled || s.bloom_options.enabled; }},
    {Stage::halation, always},
    {Stage::bloom, always},
    {Stage::film_grain, always},
    {Stage::film_damage, always},
}};

bool film_normalize_enabled(const State& s, bool) {
  const auto& print = s.print_options;
  if (print.print_media.profile.id == "linear") return s.film.enabled;
  if (s.film.profile.normalize) return s.film.enabled || print.enabled;
  return false;
}

// Update of the base chain, in the order the stages are visited.
const std::array<UpdateRow, 23> kBaseUpdate{{
    {Stage::input_transform, nullptr, [](const State& s, bool active) { return active && s.input.space_active; }},
    {Stage::film_compression, hand_over<FilmCompression>,
     [](const State& s, bool) { return s.film_compression.enabled; }},
    {Stage::source_boost, hand_over<SourceBoost>, [](const State& s, bool) { return s.input.enabled; }},
    {Stage::camera_profile, hand_over_camera_profile, [](const State& s, bool) { return camera_profile_runs(s); }},
    {Stage::ca_reduction, hand_over<CAReductionKernel>,
     [](const State& s, bool) { return s.input.ca_reduction.enabled; }},
    {Stage::white_balance, hand_over<WBKernel>, [](const State& s, bool) { return s.input.enabled; }},
    {Stage::film_print, hand_over<FilmPrintKernel>,
     [](const State& s, bool) { return s.film_breath.enabled || s.print_options.enabled; }},
    {Stage::film_saturation, hand_over<FilmSaturationKernel>,
     [](const State& s, bool) { return s.film_breath.enabled || s.print_options.enabled; }},
    // The mixer is added enabled and only ever switched on, so "on while either tool is" holds.
    {Stage::halation_bloom_mixer, hand_over_mixer, [](const State&, bool) { return true; }},
    {Stage::halation, hand_over<HalationKernel>, [](const State& s, bool) { return s.halation_options.enabled; }},
    {Stage::bloom, hand_over<FilmBloomKernel>, [](const State& s, bool) { return s.bloom_options.enabled; }},
    {Stage::vignette, hand_over<VignetteKernel>,
     [](const State& s, bool) { return s.vignette_options.enabled && !s.overscan.enabled; }},
    {Stage::film_grain, hand_over<FilmGrainKernel>,
     [](const State& s, bool) { return s.grain_options.enabled && s.grain_options.type == 0; }},
    {Stage::scan_grain, hand_over<ScanGrainKernel>,
     [](const State& s, bool) { return s.grain_options.enabled && s.grain_options.type == 1; }},
    {Stage::film_normalize, nullptr, film_normalize_enabled},
    {Stage::film_profile, hand_over<FilmProfileKernel>, [](const State& s, bool) { return s.film.enabled; }},
    {Stage::print_film_profile, hand_over<FilmPrintProfileKernel>,
     [](const State& s, bool) { return s.print_options.print_media.profile.is_exist && s.print_options.enabled; }},
    {Stage::print_log_transform, nullptr,
     [](const State& s, bool) { return s.print_options.cineon_print_space && s.print_options.enabled; }},
    {Stage::color_head, hand_over<ColorHeadKernel>,
     [](const State& s, bool) { return s.film_breath.enabled || s.print_options.color_head.enabled; }},
    {Stage::overscan, hand_over<OverscanKernel>, [](const State& s, bool) { return s.overscan.enabled; }},
    {Stage::film_damage, hand_over<FilmDamageKernel>, [](const State& s, bool) { return s.film_damage.enabled; }},
    {Stage::film_expand, hand_over<FilmExpandKernel>, [](const State& s, bool) { return s.expand.enabled; }},
    {Stage::output_transform, nullptr, [](const State& s, bool active) { return active && s.output.space_active; }},
}};

/// A stage that takes the overscan stage's mask each time a new one is published.
struct MaskListenerRow {
  Stage consumer;
  void (*assign)(Kernel&, const std::shared_ptr<TextureHolder>&);
};

template <typename K>
void take_overscan_mask(Kernel& kernel, const std::shared_ptr<TextureHolder>& mask) {
  static_cast<K&>(kernel).set_overscan_mask(mask);
}

// In the order the listeners are added to the overscan stage.
const std::array<MaskListenerRow, 6> kMaskListeners{{
    {Stage::film_damage, take_overscan_mask<FilmDamageKernel>},
    {Stage::halation_bloom_mixer, take_overscan_mask<HalationBloomMixer>},
    {Stage::halation, take_overscan_mask<HalationKernel>},
    {Stage::bloom, take_overscan_mask<FilmBloomKernel>},
    {Stage::film_grain, take_overscan_mask<FilmGrainKernel>},
    {Stage::color_head, take_overscan_mask<ColorHeadKernel>},
}};

bool monitoring_side(const State& s) {
  return (s.output.false_colors.include || s.output.clipping_colors.include) && input_side(s);
}

}  // namespace

const char* stage_name(Stage stage) noexcept {
  switch (stage) {
    case Stage::input_transform: return "input transform";
    case Stage::source_boost: return "source boost";
    case Stage::camera_profile: return "camera profile";
    case Stage::ca_reduction: return "chromatic aberration reduction";
    case Stage::white_balance: return "white balance";
    case Stage::film_compression: return "film compression";
    case Stage::halation_bloom_mixer: return "halation and bloom mixer";
    case Stage::halation: return "halation";
    case Stage::bloom: return "bloom";
    case Stage::vignette: return "vignette";
    case Stage::overscan: return "overscan";
    case Stage::film_grain: return "film grain";
    case Stage::scan_grain: return "scan grain";
    case Stage::film_print: return "film print";
    case Stage::film_normalize: return "film normalize";
    case Stage::film_profile: return "film profile";
    case Stage::print_film_profile: return "print film profile";
    case Stage::print_log_transform: return "print log transform";
    case Stage::film_expand: return "film expand";
    case Stage::color_head: return "colour head";
    case Stage::film_damage: return "film damage";
    case Stage::film_saturation: return "film saturation";
    case Stage::output_transform: return "output transform";
    case Stage::output_blend: return "output blend";
    case Stage::gate_weave: return "gate weave";
    case Stage::monitor_input_transform: return "monitor input transform";
    case Stage::false_colors: return "false colours";
    case Stage::clipping_colors: return "clipping colours";
    case Stage::monitor_output_transform: return "monitor output transform";
  }
  return "unknown stage";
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
      set_enabled(item.kernel, enabled);
      item.enabled = enabled;
      return;
    }
  }
}

// ---- Base ----------------------------------------------------------------------------------------

Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : StageFilter(command_queue, source, destination, wait_until_completed, library_path) {
  name_ = "Base Filter";
  const Context context{command_queue, wait_until_completed, library_path};
  for (const auto& row : kBaseChain) {
    if (row.built(state)) add_stage(row.stage, row.make(context, state), row.added_enabled(state), row.emplace);
  }
  if (const auto overscan = std::dynamic_pointer_cast<OverscanKernel>(kernel(Stage::overscan))) {
    // The chain outlives its stages' listeners: both die with this render's Film.
    for (const auto& row : kMaskListeners) {
      if (!kernel(row.consumer)) continue;
      overscan->add_listener([this, row, source = overscan.get()] {
        if (const auto consumer = kernel(row.consumer)) row.assign(*consumer, source->get_mask());
      });
    }
  }
}

Base::~Base() = default;

bool Base::is_active(const State& s) {
  const bool tool_on = s.input.ca_reduction.enabled || s.expand.enabled || s.print_options.enabled ||
                       s.print_options.color_head.enabled || s.film.enabled || s.grain_options.enabled ||
                       s.bloom_options.enabled || s.halation_options.enabled || s.vignette_options.enabled ||
                       s.film_breath.enabled;
  return tool_on || s.input.space.id != s.input.default_space.id;
}

void Base::update(const State& state) {
  const bool active = is_active(state);
  if (!state.overscan.enabled) {
    for (const auto& row : kAuxiliaryMask) {
      const auto stage = kernel(row.stage);
      if (stage && row.takes(state)) stage->set_auxiliary(mask_);
    }
  }
  for (const auto& row : kBaseUpdate) {
    const auto stage = kernel(row.stage);
    if (!stage) continue;
    if (row.hand_over) row.hand_over(*stage, state);
    set_stage_enabled(row.stage, row.enabled(state, active));
  }
}

// ---- Post ----------------------------------------------------------------------------------------

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& source_image, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : StageFilter(command_queue, source, destination, wait_until_completed, library_path) {
  name_ = "Post Filter";
  const Context context{command_queue, wait_until_completed, library_path};
  if (state.output.include) {
    add_stage(Stage::output_blend,
              std::make_shared<OutputBlendKernel>(command_queue, state, source_image, nullptr, nullptr,
                                                  wait_until_completed, library_path),
              true, true);
  }
  if (state.gate_weave.include) {
    add_stage(Stage::gate_weave, stage<GateWeaveKernel>(context, state), true, false);
  }
  // The monitoring aids judge the picture in the working colour space, between a pair of
  // transforms into it and back.
  std::shared_ptr<Kernel> monitor_output;
  if (monitoring_side(state)) {
    add_stage(Stage::monitor_input_transform, stream(context, state.input.space, LMVN_Inverse), true, true);
    monitor_output = stream(context, state.input.space, LMVN_Forward);
  }
  if (state.output.false_colors.include) {
    add_stage(Stage::false_colors,
              std::make_shared<FalseColorsKernel>(command_queue, source, nullptr, wait_until_completed, library_path),
              true, false);
  }
  if (state.output.clipping_colors.include) {
    add_stage(Stage::clipping_colors,
              std::make_shared<ClippingColorsKernel>(command_queue, source, nullptr, wait_until_completed, library_path),
              true, true);
  }
  if (monitor_output) add_stage(Stage::monitor_output_transform, monitor_output, true, true);
}

Post::~Post() = default;

void Post::update(const State& state) {
  if (const auto blend = kernel(Stage::output_blend)) hand_over<OutputBlendKernel>(*blend, state);
  // The weave keeps the State it was built with: the random curves wrote this render's motion
  // into that State before the chain was built.
  set_stage_enabled(Stage::gate_weave, state.gate_weave.enabled);
  const auto& false_colors = state.output.false_colors;
  const auto& clipping = state.output.clipping_colors;
  if (const auto aid = kernel(Stage::false_colors)) {
    static_cast<FalseColorsKernel&>(*aid).set_options({false_colors.scale_enabled});
  }
  set_stage_enabled(Stage::false_colors, false_colors.enabled);
  if (const auto aid = kernel(Stage::clipping_colors)) {
    static_cast<ClippingColorsKernel&>(*aid).set_options({clipping.low, clipping.high});
  }
  set_stage_enabled(Stage::clipping_colors, clipping.enabled);
  // The transforms frame the aids: on exactly while a built aid is.
  const bool aid_enabled =
      (kernel(Stage::false_colors) && false_colors.enabled) || (kernel(Stage::clipping_colors) && clipping.enabled);
  set_stage_enabled(Stage::monitor_input_transform, aid_enabled);
  set_stage_enabled(Stage::monitor_output_transform, aid_enabled);
}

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
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  post_->set_source_image(source);
}

}  // namespace lumivane::processor
