#include "lumivane/state/declared_ranges.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lumivane::states {

namespace {

// The range of a plain number that its record declares none for.
struct PlainRange {
  float low;
  float high;
};

// Lines of a glow stage's working copy: the stage never works above the source's height, and
// below one line there is no copy to work on.
constexpr PlainRange kWorkingLines{1.0f, kWidestTexture};
// A blur radius or a neighbourhood spacing in working texels; 0 is none.
constexpr PlainRange kTexels{0.0f, kWidestTexture};
// The gain on squared luminance differences of the bloom's edge mask, which the detector clamps
// after tripling: at 100 a step of 0.02 across the neighbourhood already gives a full edge, and
// below 0 no edge is found.
constexpr PlainRange kEdgeGain{0.0f, 100.0f};
// The bloom's inverse-mask blur is this factor times the emitter's diffusion radius, at most 12
// working texels: past 65536 / 12 the blur would reach past the widest texture.
constexpr PlainRange kInverseMaskFactor{0.0f, kWidestTexture / 12.0f};
// A mask preview's level, which no stage reads: a fraction, 1 in the record and every preset.
constexpr PlainRange kMaskLevel{0.0f, 1.0f};
// The virtual film frame the grain is generated at; the grain texture covers it, so its memory
// grows with the frame's area (8192 x 8192 half-float texels are 512 MB).
constexpr PlainRange kGrainCanvas{1.0f, 8192.0f};
// The grain's clustering uniformity: the range its parameter declares.
constexpr PlainRange kClusterSize{0.4f, 3.0f};
// The grain's rotation jitter is noise in [-1, 1] times this, in radians: pi reaches every angle.
constexpr PlainRange kGrainRotation{-std::numbers::pi_v<float>, std::numbers::pi_v<float>};

struct IntRange {
  std::int32_t low;
  std::int32_t high;
};

// Frames between keyframes, as the period sliders offer them.
constexpr IntRange kPeriod{1, 120};
// Keyframes per cycle, as far as a random curve takes them.
constexpr IntRange kCurveLength{1, kMaxCurveSpan};
// A choice of two: the grain's film type (negative, positive) and its generator (film, scan).
constexpr IntRange kTwoChoices{0, 1};

float within(float value, float low, float high, float fallback) {
  return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

void hold(float& value, float declared, PlainRange range) { value = within(value, range.low, range.high, declared); }

void hold(std::int32_t& value, IntRange range) { value = std::clamp(value, range.low, range.high); }

// A slider takes the declared limits and output range; its value stays between the limits,
// which may run backwards.
void hold(ValueRange& slider, const ValueRange& declared) {
  const float value = within(slider.value, std::min(declared.min, declared.max), std::max(declared.min, declared.max),
                             declared.value);
  slider = declared;
  slider.value = value;
}

void hold(BoundedValue& slider, const BoundedValue& declared) {
  const float value = within(slider.value, declared.min, declared.max, declared.value);
  slider = declared;
  slider.value = value;
}

void hold(Thresholds& slider, const Thresholds& declared) {
  const float value = within(slider.upper_value, declared.min, declared.max, declared.upper_value);
  slider = declared;
  slider.upper_value = value;
}

// The timing of a tool's random curves: frames between keyframes and keyframes per cycle.
void hold_timing(std::int32_t& period, std::int32_t& length) {
  hold(period, kPeriod);
  hold(length, kCurveLength);
}

void hold(TimeCurve& curve, const TimeCurve& declared) { hold(curve.impact, declared.impact); }

void hold(MaskView& view, const MaskView& declared) { hold(view.level, declared.level, kMaskLevel); }

// The listed members of a record, each held to the default record's: sliders, curves, mask views.
template <class Record, class... Member>
void hold_members(Record& record, const Record& declared, Member... members) {
  (hold(record.*members, declared.*members), ...);
}

void hold(PatchState& kind, const PatchState& declared) {
  hold_members(kind, declared, &PatchState::amount, &PatchState::negative_balance, &PatchState::size_balance,
               &PatchState::opacity, &PatchState::scale, &PatchState::chromaticity);
}

}  // namespace

void hold_within_declared_ranges(Bloom& b) {
  const Bloom d;
  hold(b.basic_size, d.basic_size, kWorkingLines);
  hold_members(b, d, &Bloom::mask_view, &Bloom::lights_mask_level, &Bloom::falloff, &Bloom::saturation, &Bloom::impact);
  hold(b.edges_mask.edge_radius, d.edges_mask.edge_radius, kTexels);
  hold(b.edges_mask.edge_width, d.edges_mask.edge_width, kTexels);
  hold(b.edges_mask.edge_strength, d.edges_mask.edge_strength, kEdgeGain);
  hold(b.edges_mask.details_radius, d.edges_mask.details_radius);
  hold_members(b.bloom, d.bloom, &BloomEmitter::thresholds, &BloomEmitter::diffusion_amount,
               &BloomEmitter::brightness_amplify);
  hold(b.bloom.inverse_mask.edge_radius, d.bloom.inverse_mask.edge_radius, kInverseMaskFactor);
}

void hold_within_declared_ranges(FilmBreath& b) {
  const FilmBreath d;
  hold_timing(b.period, b.length);
  hold_members(b, d, &FilmBreath::exposure, &FilmBreath::contrast, &FilmBreath::color, &FilmBreath::impact);
}

void hold_within_declared_ranges(FilmDamage& f) {
  const FilmDamage d;
  hold_timing(f.period, f.length);
  hold_members(f, d, &FilmDamage::opacity, &FilmDamage::chromaticity, &FilmDamage::total_amount);
  const std::vector<PatchState> declared = d.get_damage_types();
  std::vector<PatchState> kinds = f.get_damage_types();
  for (std::size_t i = 0; i < kinds.size(); ++i) hold(kinds[i], i < declared.size() ? declared[i] : PatchState{});
  f.set_damage_types(std::move(kinds));
}

void hold_within_declared_ranges(GateWeave& w) {
  const GateWeave d;
  hold_timing(w.period, w.length);
  hold_members(w, d, &GateWeave::translate_curve_x, &GateWeave::translate_curve_y, &GateWeave::rotate,
               &GateWeave::impact);
  // The motion the curves write every frame: shifts and turns up to their curves' amplitudes
  // (impact and the weave at most 1), and the zoom that keeps the largest of them inside the frame.
  const float shift = std::max(d.translate_curve_x.impact.out_max, d.translate_curve_y.impact.out_max);
  const float turn = d.rotate.impact.out_max;
  hold(w.translate_x, d.translate_x, {-shift, shift});
  hold(w.translate_y, d.translate_y, {-shift, shift});
  hold(w.angle, d.angle, {-turn, turn});
  hold(w.scale, d.scale, {1.0f / (std::max(std::sqrt(shift), std::tan(turn)) + 1.0f), 1.0f});
}

void hold_within_declared_ranges(Grain& g) {
  const Grain d;
  hold(g.canvas_size.width, d.canvas_size.width, kGrainCanvas);
  hold(g.canvas_size.height, d.canvas_size.height, kGrainCanvas);
  hold_members(g, d, &Grain::scale, &Grain::amount, &Grain::shadows, &Grain::midtones, &Grain::highlights,
               &Grain::color, &Grain::resolution_factor);
  hold(g.cluster_size, d.cluster_size, kClusterSize);
  hold(g.rotation, d.rotation, kGrainRotation);
  hold(g.resolution_type, kTwoChoices);
  hold(g.type, kTwoChoices);
}

void hold_within_declared_ranges(Halation& h) {
  const Halation d;
  hold(h.basic_size, d.basic_size, kWorkingLines);
  hold_members(h, d, &Halation::mask_view, &Halation::local_diffusion, &Halation::hue, &Halation::power,
               &Halation::smoothness, &Halation::blue_compensation, &Halation::global_diffusion, &Halation::opacity);
  hold_members(h.exposure, d.exposure, &HalationExposure::threshold, &HalationExposure::low, &HalationExposure::high);
}

}  // namespace lumivane::states
