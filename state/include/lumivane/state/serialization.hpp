/*
 * Turns the State and its nested records into named JSON values and reads the tool records back.
 * Control starts at the save of a State or of one tool record, and cereal calls the matching
 * function for each nested type. A serialize function works in both directions; a type with save
 * alone cannot be used with an input archive. Writing passes the version registered at the end of
 * the header, while reading passes the version found in the file, so the version tests decide
 * which keys are asked for. On reading, keys are found by name, and a missing one throws.
 */
#pragma once
// JSON form of the State and its records for cereal archives, with the class versions every
// reader and writer shares. Writing follows the state preset format; reading covers the records
// that tool preset files hold (bloom, film breath, film damage, gate weave, grain, halation).

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <cstdint>
#include <vector>

#include "lumivane/state/state.hpp"

namespace lumivane::math {

/// Written as an unnamed pair, {"value0": x, "value1": y}.
template <class Archive>
void save(Archive& ar, const float2& v) {
  // get() hands cereal a plain float; the component property itself has no JSON form. The function
  // sits in the vector's namespace so that cereal finds it by argument-dependent lookup.
  ar(v.x.get(), v.y.get());
}

}  // namespace lumivane::math

namespace lumivane::states {

using cereal::make_nvp;

// --- value types -------------------------------------------------------------------------------

/// out_min and out_max are working values and are never written or read.
template <class Archive>
void serialize(Archive& ar, ValueRange& r) {
  // Because the output range is left out, a record that is read keeps the one it already had. The
  // file's min and max do replace those of the record; hold_within_declared_ranges is the step
  // that restores the declared limits.
  ar(make_nvp("value", r.value), make_nvp("min", r.min), make_nvp("max", r.max));
}

template <class Archive>
void serialize(Archive& ar, BoundedValue& r) {
  ar(make_nvp("value", r.value), make_nvp("min", r.min), make_nvp("max", r.max));
}

// The version parameter is unused but part of the format: with it, cereal writes a
// cereal_class_version key into the first Cut of an archive and expects one there on reading. The
// two slider types above take no version and carry no such key.
template <class Archive>
void serialize(Archive& ar, Cut& r, std::uint32_t const /*version*/) {
  ar(make_nvp("value", r.value), make_nvp("min", r.min), make_nvp("max", r.max));
}

/// Registered with a class version, but written without one; the path hashes are computed here.
template <class Archive>
void save(Archive& ar, const CLutFile& f) {
  // id_hash is written as the record holds it, while the three path hashes are worked out from the
  // strings at this moment and so cannot lag behind them.
  ar(make_nvp("id", f.id), make_nvp("is_exist", f.is_exist), make_nvp("normalize", f.normalize),
     make_nvp("id_hash", f.id_hash), make_nvp("local_path", f.local_path),
     make_nvp("cache_dir_path", f.cache_dir_path), make_nvp("storage_dir_path", f.storage_dir_path),
     make_nvp("path_hash", fnv1a_64(f.local_path)), make_nvp("cache_dir_hash", fnv1a_64(f.cache_dir_path)),
     make_nvp("storage_dir_hash", fnv1a_64(f.storage_dir_path)));
}

// --- input ---------------------------------------------------------------------------------------

template <class Archive>
void save(Archive& ar, const Camera::Exposure& e, std::uint32_t const /*version*/) {
  // This type has no registered version, so cereal uses 0 and still writes the version key.
  ar(make_nvp("enabled", e.enabled), make_nvp("compensation", e.compensation), make_nvp("min", e.min),
     make_nvp("max", e.max), make_nvp("delim", e.delim));
}

template <class Archive>
void save(Archive& ar, const Camera& c, std::uint32_t const /*version*/) {
  ar(make_nvp("enabled", c.enabled), make_nvp("profile", c.profile), make_nvp("exposure", c.exposure));
}

template <class Archive>
void save(Archive& ar, const WhiteBalance& wb, std::uint32_t const /*version*/) {
  ar(make_nvp("temperature", wb.temperature), make_nvp("tint", wb.tint));
}

template <class Archive>
void save(Archive& ar, const CAReduction& r, std::uint32_t const /*version*/) {
  ar(make_nvp("enabled", r.enabled), make_nvp("basic_size", r.basic_size), make_nvp("amount", r.amount),
     make_nvp("details", r.details));
}

template <class Archive>
void save(Archive& ar, const Developer& d, std::uint32_t const version) {
  // Writing passes the registered version, which is 2, so this key is left out. It would be
  // written again if the registration went back to 1.
  if (version < 2) ar(make_nvp("include", d.include));
  ar(make_nvp("enabled", d.enabled), make_nvp("contrast", d.contrast), make_nvp("midtone_point", d.midtone_point),
     make_nvp("color_contrast", d.color_contrast), make_nvp("color_boost", d.color_boost));
}

/// The spaces are written as a few flat keys; matrices, curve parameters, LUT tables and the
/// whole default space are not written.
template <class Archive>
void save(Archive& ar, const Input& in, std::uint32_t const version) {
  // The dots are part of the key names: "space.id" is one flat key, not an object inside "space".
  // The flags are compared with 0 so that they appear as true or false, and the type is cast to a
  // fixed-width integer.
  ar(make_nvp("enabled", in.enabled), make_nvp("space.type", static_cast<std::int32_t>(in.space.type)),
     make_nvp("space.id", in.space.id), make_nvp("space.name", in.space.name),
     make_nvp("space.expandable", in.space.expandable != 0),
     make_nvp("space.transform_func.is_identity", in.space.transform_func.is_identity != 0),
     make_nvp("space.transform_lut.is_identity", in.space.transform_lut.is_identity != 0),
     make_nvp("camera", in.camera), make_nvp("ca_reduction", in.ca_reduction));
  // The steps are 2, 3, 4 and 8; versions 5 to 7 add no key of their own. With 8 registered, the
  // four keys below are all written.
  if (version >= 2) ar(make_nvp("wb", in.wb));
  if (version >= 3) ar(make_nvp("precision_half", in.precision_half));
  if (version >= 4) ar(make_nvp("space_active", in.space_active));
  if (version >= 8) ar(make_nvp("developer", in.developer));
}

// --- film and print ------------------------------------------------------------------------------

template <class Archive>
void save(Archive& ar, const FilmProfile& f, std::uint32_t const version) {
  // include and opacity are not written. The print medium is a FilmProfile too and goes through
  // this same function.
  ar(make_nvp("enabled", f.enabled), make_nvp("iso_index", f.iso_index),
     make_nvp("compression_impact", f.compression_impact), make_nvp("compression_enabled", f.compression_enabled),
     make_nvp("profile", f.profile));
  if (version >= 2) ar(make_nvp("compensate_paper", f.compensate_paper));
}

template <class Archive>
void save(Archive& ar, const FilmCompression& c, std::uint32_t const /*version*/) {
  ar(make_nvp("enabled", c.enabled), make_nvp("impact", c.impact), make_nvp("white_point", c.white_point),
     make_nvp("range", c.range), make_nvp("color_density", c.color_density));
}

template <class Archive>
void save(Archive& ar, const ClipRange& c) {
  ar(make_nvp("low", c.low), make_nvp("high", c.high));
}

template <class Archive>
void save(Archive& ar, const Expand& e, std::uint32_t const /*version*/) {
  // Mode and impact are flat keys with a dot in the name, whereas clipping becomes a nested
  // object, without a version key because its save takes no version.
  ar(make_nvp("enabled", e.enabled), make_nvp("auto_enabled", e.auto_enabled), make_nvp("blacks", e.blacks),
     make_nvp("whites", e.whites), make_nvp("value.mode", e.value.mode), make_nvp("value.impact", e.value.impact),
     make_nvp("clipping", e.clipping));
}

template <class Archive>
void save(Archive& ar, const ColorHead::Blending& b, std::uint32_t const /*version*/) {
  ar(make_nvp("mode", b.mode), make_nvp("opacity", b.opacity));
}

template <class Archive>
void save(Archive& ar, const ColorHead& c, std::uint32_t const /*version*/) {
  ar(make_nvp("enabled", c.enabled), make_nvp("yellow", c.yellow), make_nvp("magenta", c.magenta),
     make_nvp("cyan", c.cyan), make_nvp("preserve_exposure", c.preserve_exposure), make_nvp("blending", c.blending),
     make_nvp("preserve_density", c.preserve_density), make_nvp("colors_gang", c.colors_gang));
}

template <class Archive>
void save(Archive& ar, const SplitToning& t, std::uint32_t const /*version*/) {
  ar(make_nvp("enabled", t.enabled), make_nvp("shadows", t.shadows), make_nvp("midtones", t.midtones),
     make_nvp("highlights", t.highlights));
}

template <class Archive>
void save(Archive& ar, const Print& p, std::uint32_t const version) {
  ar(make_nvp("enabled", p.enabled), make_nvp("print_density", p.print_density), make_nvp("exposure", p.exposure),
     make_nvp("tonal_contrast", p.tonal_contrast), make_nvp("color_density", p.color_density),
     make_nvp("saturation", p.saturation), make_nvp("print_film_emulation", p.print_film_emulation),
     make_nvp("print_model", p.print_model), make_nvp("color_head", p.color_head));
  // Keys added later follow the original block, one test per version that brought them. The
  // registered version 5 passes the three tests.
  if (version >= 2) ar(make_nvp("cineon_print_space", p.cineon_print_space));
  if (version >= 3) ar(make_nvp("print_media", p.print_media));
  if (version >= 4) ar(make_nvp("toning", p.toning));
}

// --- grain, halation, bloom, vignette ----------------------------------------------------------

template <class Archive>
void serialize(Archive& ar, CanvasSize& c) {
  ar(make_nvp("width", c.width), make_nvp("height", c.height));
}

template <class Archive>
void save(Archive& ar, const Grain& g, std::uint32_t const version) {
  // Both sliders of the ValueRange type are written with their limits, although load takes just
  // the value back.
  ar(make_nvp("scale", g.scale), make_nvp("enabled", g.enabled), make_nvp("canvas_size", g.canvas_size),
     make_nvp("amount", g.amount), make_nvp("shadows", g.shadows), make_nvp("midtones", g.midtones),
     make_nvp("highlights", g.highlights), make_nvp("color", g.color), make_nvp("cluster_size", g.cluster_size),
     make_nvp("rotation", g.rotation), make_nvp("is_colored", g.is_colored), make_nvp("is_clustered", g.is_clustered));
  if (version >= 2) ar(make_nvp("resolution_factor", g.resolution_factor), make_nvp("resolution_type", g.resolution_type));
  if (version >= 3) ar(make_nvp("type", g.type));
}

/// A preset sets the slider positions of scale and resolution_factor; their ranges stay those of
/// this build. Everything a preset does not carry returns to its default.
template <class Archive>
void load(Archive& ar, Grain& g, std::uint32_t const version) {
  // The reset also covers members that are not stored, so include becomes true again whatever the
  // caller had set.
  g = Grain{};
  auto value_only = [&ar](const char* name, ValueRange& target) {
    // The file's three numbers go into a copy, and the value alone is taken over. If a file gives
    // resolution_factor as value 60, min 0, max 100, the record gets 60 and keeps its reversed
    // limits of 100 and 0. The keys min and max must still be present, or the read throws.
    ValueRange read = target;
    ar(make_nvp(name, read));
    target.value = read.value;
  };
  value_only("scale", g.scale);
  // The levels are BoundedValue records, so here the limits come from the file along with the
  // value.
  ar(make_nvp("enabled", g.enabled), make_nvp("canvas_size", g.canvas_size), make_nvp("amount", g.amount),
     make_nvp("shadows", g.shadows), make_nvp("midtones", g.midtones), make_nvp("highlights", g.highlights),
     make_nvp("color", g.color), make_nvp("cluster_size", g.cluster_size), make_nvp("rotation", g.rotation),
     make_nvp("is_colored", g.is_colored), make_nvp("is_clustered", g.is_clustered));
  // A version 1 file has neither key, and asking for them would throw. The test leaves both at the
  // defaults set by the reset above.
  if (version >= 2) {
    value_only("resolution_factor", g.resolution_factor);
    ar(make_nvp("resolution_type", g.resolution_type));
  }
  // A file of version 2 keeps type 0, the film grain stage.
  if (version >= 3) ar(make_nvp("type", g.type));
}

template <class Archive>
void serialize(Archive& ar, MaskView& m) {
  ar(make_nvp("mode", m.mode), make_nvp("level", m.level));
}

template <class Archive>
void serialize(Archive& ar, HalationExposure& e) {
  ar(make_nvp("threshold", e.threshold), make_nvp("low", e.low), make_nvp("high", e.high));
}

template <class Archive>
void serialize(Archive& ar, Halation& h, std::uint32_t const version) {
  // Unlike the grain record, this one is not reset before reading: include, the output ranges and
  // other members without a key keep what the caller's record held.
  ar(make_nvp("enabled", h.enabled), make_nvp("basic_size", h.basic_size), make_nvp("mask_view", h.mask_view),
     make_nvp("exposure", h.exposure), make_nvp("local_diffusion", h.local_diffusion), make_nvp("hue", h.hue),
     make_nvp("power", h.power), make_nvp("blue_compensation", h.blue_compensation),
     make_nvp("global_diffusion", h.global_diffusion), make_nvp("opacity", h.opacity));
  // On reading a version 1 file, smoothness stays as it was in the record, so the caller should
  // start from a default record if it wants the default.
  if (version >= 2) ar(make_nvp("smoothness", h.smoothness));
}

template <class Archive>
void serialize(Archive& ar, EdgesMask& m) {
  ar(make_nvp("edge_radius", m.edge_radius), make_nvp("edge_width", m.edge_width),
     make_nvp("edge_strength", m.edge_strength), make_nvp("details_radius", m.details_radius));
}

template <class Archive>
void serialize(Archive& ar, Thresholds& t) {
  ar(make_nvp("upper_value", t.upper_value), make_nvp("min", t.min), make_nvp("max", t.max));
}

template <class Archive>
void serialize(Archive& ar, InverseMask& m) {
  ar(make_nvp("edge_radius", m.edge_radius));
}

template <class Archive>
void serialize(Archive& ar, BloomEmitter& e) {
  // The thresholds use the key "upper_value" where the sliders use "value", so the two shapes
  // cannot be swapped in a file.
  ar(make_nvp("thresholds", e.thresholds), make_nvp("diffusion_amount", e.diffusion_amount),
     make_nvp("brightness_amplify", e.brightness_amplify), make_nvp("inverse_mask", e.inverse_mask));
}

/// Mask view before basic size, the reverse of the halation record.
template <class Archive>
void serialize(Archive& ar, Bloom& b, std::uint32_t const /*version*/) {
  // The order fixes the layout of the written text. Reading looks keys up by name and accepts them
  // in another order.
  ar(make_nvp("enabled", b.enabled), make_nvp("mask_view", b.mask_view), make_nvp("basic_size", b.basic_size),
     make_nvp("lights_mask_level", b.lights_mask_level), make_nvp("edges_mask", b.edges_mask),
     make_nvp("bloom", b.bloom), make_nvp("falloff", b.falloff), make_nvp("saturation", b.saturation),
     make_nvp("impact", b.impact));
}

template <class Archive>
void save(Archive& ar, const VignettePosition& p) {
  // coord goes through the float2 save at the top and becomes an object with value0 and value1.
  ar(make_nvp("coord", p.coord), make_nvp("in_progress", p.in_progress));
}

/// The feather is a working value and is not written.
template <class Archive>
void save(Archive& ar, const Vignette& v, std::uint32_t const /*version*/) {
  ar(make_nvp("enabled", v.enabled), make_nvp("mask_view", v.mask_view), make_nvp("gradient", v.gradient),
     make_nvp("exposure", v.exposure), make_nvp("position", v.position), make_nvp("ratio", v.ratio),
     make_nvp("opacity", v.opacity));
}

// --- damage, breath, overscan, gate weave ------------------------------------------------------

template <class Archive>
void serialize(Archive& ar, PatchState& p, std::uint32_t const /*version*/) {
  // amount_factor, reference_width and the four random flags have no key. On reading they keep the
  // values of the entry being read into, which is why the damage load starts from an existing
  // list.
  ar(make_nvp("enabled", p.enabled), make_nvp("id", p.id), make_nvp("name", p.name), make_nvp("amount", p.amount),
     make_nvp("opacity", p.opacity), make_nvp("scale", p.scale), make_nvp("size_balance", p.size_balance),
     make_nvp("negative_balance", p.negative_balance), make_nvp("chromaticity", p.chromaticity));
}

template <class Archive>
void save(Archive& ar, const FilmDamage& source, std::uint32_t const version) {
  const FilmDamage d(source);  // one consistent snapshot, taken under the source's lock
  // This locks the mutex of the local copy. The source's mutex was released when the copy was
  // finished, so it is not held while the archive writes.
  const std::vector<PatchState> types = d.get_damage_types();
  ar(make_nvp("enabled", d.enabled), make_nvp("opacity", d.opacity), make_nvp("chromaticity", d.chromaticity),
     make_nvp("total_amount", d.total_amount), make_nvp("period", d.period), make_nvp("length", d.length),
     make_nvp("period_jitter", d.period_jitter), make_nvp("damage_types", types));
  // The registered version 3 passes both tests, so new files carry both flags.
  if (version >= 2) ar(make_nvp("amount_jitter", d.amount_jitter));
  if (version >= 3) ar(make_nvp("freeze", d.freeze));
}

/// The file's damage kinds are read over the record's own list, entry by entry, so the members a
/// file does not carry keep the values of the kind at that position. Older presets may lack
/// "period_jitter"; it then reads as off.
template <class Archive>
void load(Archive& ar, FilmDamage& d, std::uint32_t const version) {
  // cereal resizes this vector to the file's array and reads into the entries that remain. From a
  // list of three, a file with two kinds drops the third; a file with four adds a default-built
  // PatchState before reading the fourth.
  std::vector<PatchState> types = d.get_damage_types();
  ar(make_nvp("enabled", d.enabled), make_nvp("opacity", d.opacity), make_nvp("chromaticity", d.chromaticity),
     make_nvp("total_amount", d.total_amount), make_nvp("period", d.period), make_nvp("length", d.length),
     make_nvp("damage_types", types));
  // The list was read into a local vector, so the record's mutex is taken briefly for the copy out
  // and the replacement, not while the archive parses.
  d.set_damage_types(std::move(types));
  // For a file below the tested version, the flag keeps the value the record had before the call.
  if (version >= 2) ar(make_nvp("amount_jitter", d.amount_jitter));
  if (version >= 3) ar(make_nvp("freeze", d.freeze));
  // This key is requested whatever the version, so its absence has to be told apart from a bad
  // value by the type of the exception.
  try {
    ar(make_nvp("period_jitter", d.period_jitter));
  } catch (const cereal::RapidJSONException&) {
    // RapidJSONException derives from cereal::Exception, so this handler must come first;
    // otherwise a value of the wrong type would be taken for a missing key and read as off.
    throw;  // present but not a boolean
  } catch (const cereal::Exception&) {
    d.period_jitter = false;  // not in the file: an older preset, which reads as off
  }
}

template <class Archive>
void serialize(Archive& ar, TimeCurve& c, std::uint32_t const /*version*/) {
  // Without a registered version, this type is stored as version 0. The first curve in an archive
  // carries the version key and later ones do not, so in a film breath preset it stands in
  // exposure but not in contrast or color.
  ar(make_nvp("impact", c.impact));
}

template <class Archive>
void serialize(Archive& ar, FilmBreath& b, std::uint32_t const /*version*/) {
  // include is not stored, and the output ranges of the curves stay those of the record being read
  // into. Those ranges differ, ending at 0.2, 4 and 5, so the same stored value stands for
  // different amplitudes.
  ar(make_nvp("enabled", b.enabled), make_nvp("period", b.period), make_nvp("length", b.length),
     make_nvp("exposure", b.exposure), make_nvp("contrast", b.contrast), make_nvp("color", b.color),
     make_nvp("impact", b.impact));
}

template <class Archive>
void save(Archive& ar, const Overscan& source, std::uint32_t const version) {
  const Overscan o(source);  // one consistent snapshot, taken under the source's lock
  // Reading from the copy matters for the two id strings, which another thread could otherwise
  // replace while they are being written.
  ar(make_nvp("enabled", o.enabled), make_nvp("id", o.id), make_nvp("gate_shape_id", o.gate_shape_id),
     make_nvp("scale", o.scale), make_nvp("gate_defocus", o.gate_defocus), make_nvp("exposure", o.exposure),
     make_nvp("static_gate", o.static_gate), make_nvp("perforation_mode", o.perforation_mode),
     make_nvp("flip", o.flip));
  // The braces are missing on purpose of layout alone: the single ar call below is the whole body,
  // so a further statement would need them.
  if (version >= 2)
    ar(make_nvp("lens_zoom", o.lens_zoom), make_nvp("offset_x", o.offset_x), make_nvp("offset_y", o.offset_y),
       make_nvp("film_orientation", o.film_orientation));
}

template <class Archive>
void serialize(Archive& ar, GateWeave& w, std::uint32_t const /*version*/) {
  // The four plain floats are stored beside the curves, without limits of their own. Their range
  // is enforced by hold_within_declared_ranges, not here.
  ar(make_nvp("enabled", w.enabled), make_nvp("auto_zoom", w.auto_zoom), make_nvp("period", w.period),
     make_nvp("length", w.length), make_nvp("scale", w.scale), make_nvp("translate_x", w.translate_x),
     make_nvp("translate_y", w.translate_y), make_nvp("angle", w.angle),
     make_nvp("translate_curve_x", w.translate_curve_x), make_nvp("translate_curve_y", w.translate_curve_y),
     make_nvp("rotate", w.rotate), make_nvp("impact", w.impact));
}

// --- output and export ---------------------------------------------------------------------------

template <class Archive>
void save(Archive& ar, const FalseColors& f, std::uint32_t const version) {
  // The registered version is 3, but the last key was added at 2; a version number may rise
  // without a new key.
  ar(make_nvp("enabled", f.enabled));
  if (version >= 2) ar(make_nvp("scale_enabled", f.scale_enabled));
}

template <class Archive>
void save(Archive& ar, const ClippingColors& c, std::uint32_t const /*version*/) {
  // The low and high limits are not written, so a file records just whether the aid is on.
  ar(make_nvp("enabled", c.enabled));
}

template <class Archive>
void save(Archive& ar, const Output& o, std::uint32_t const version) {
  // Each nested record carries its own version, independent of the version of Output that is
  // tested below.
  ar(make_nvp("false_colors", o.false_colors), make_nvp("opacity", o.opacity));
  if (version >= 2) ar(make_nvp("space_active", o.space_active));
  if (version >= 3) ar(make_nvp("clipping_colors", o.clipping_colors));
}

/// Flat keys, in an order of their own that is not the declaration order.
template <class Archive>
void save(Archive& ar, const Export& e, std::uint32_t const version) {
  ar(make_nvp("options.resolution", e.options.resolution), make_nvp("enabled.grain", e.enabled.grain),
     make_nvp("enabled.bloom", e.enabled.bloom), make_nvp("enabled.halation", e.enabled.halation),
     make_nvp("enabled.vignette", e.enabled.vignette), make_nvp("enabled.auto_expand", e.enabled.auto_expand),
     make_nvp("enabled.film_breath", e.enabled.film_breath), make_nvp("enabled.gate_weave", e.enabled.gate_weave),
     make_nvp("enabled.camera_profile", e.enabled.camera_profile));
  // There is no step for version 2. With 4 registered, this block and the overscan key below are
  // both written.
  if (version >= 3)
    ar(make_nvp("enabled.film_damage", e.enabled.film_damage),
       make_nvp("enabled.film_compression", e.enabled.film_compression),
       make_nvp("enabled.developer", e.enabled.developer));
  if (version >= 4) ar(make_nvp("enabled.overscan", e.enabled.overscan));
}

}  // namespace lumivane::states

namespace lumivane {

/// Blur and colour checker are working records and are not written.
template <class Archive>
void save(Archive& ar, const State& s, std::uint32_t const version) {
  using cereal::make_nvp;
  // The nested records choose their own keys by their own versions; the State's version decides
  // just which records appear. Film compression, film damage and overscan therefore come after the
  // export options.
  ar(make_nvp("enabled", s.enabled), make_nvp("input", s.input), make_nvp("film", s.film),
     make_nvp("expand", s.expand), make_nvp("print_options", s.print_options),
     make_nvp("grain_options", s.grain_options), make_nvp("bloom_options", s.bloom_options),
     make_nvp("halation_options", s.halation_options), make_nvp("vignette_options", s.vignette_options),
     make_nvp("film_breath", s.film_breath), make_nvp("gate_weave", s.gate_weave), make_nvp("output", s.output),
     make_nvp("export_options", s.export_options));
  if (version >= 2) ar(make_nvp("film_compression", s.film_compression));
  if (version >= 6) ar(make_nvp("film_damage", s.film_damage));
  if (version >= 7) ar(make_nvp("overscan", s.overscan));
}

}  // namespace lumivane

// These numbers are passed to save and written to files. To add a key to a record that is also
// read, raise its number and put the key behind a matching test: a new halation key would go with
// version 4 under "version >= 4", so files marked 3 are still read without it. The macro
// specialises a cereal template, so it must stand outside the namespaces and be seen before an
// archive first uses the type. CLutFile has a number here, but its save takes no version, so none
// is written.
CEREAL_CLASS_VERSION(lumivane::State, 7)
CEREAL_CLASS_VERSION(lumivane::states::Input, 8)
CEREAL_CLASS_VERSION(lumivane::states::Camera, 2)
CEREAL_CLASS_VERSION(lumivane::states::CAReduction, 1)
CEREAL_CLASS_VERSION(lumivane::states::WhiteBalance, 1)
CEREAL_CLASS_VERSION(lumivane::states::Developer, 2)
CEREAL_CLASS_VERSION(lumivane::states::FilmProfile, 3)
CEREAL_CLASS_VERSION(lumivane::states::FilmCompression, 1)
CEREAL_CLASS_VERSION(lumivane::states::Cut, 1)
CEREAL_CLASS_VERSION(lumivane::states::Expand, 2)
CEREAL_CLASS_VERSION(lumivane::states::Print, 5)
CEREAL_CLASS_VERSION(lumivane::states::ColorHead, 2)
CEREAL_CLASS_VERSION(lumivane::states::SplitToning, 2)
CEREAL_CLASS_VERSION(lumivane::states::CLutFile, 3)
CEREAL_CLASS_VERSION(lumivane::states::Grain, 5)
CEREAL_CLASS_VERSION(lumivane::states::Halation, 3)
CEREAL_CLASS_VERSION(lumivane::states::Bloom, 2)
CEREAL_CLASS_VERSION(lumivane::states::Vignette, 2)
CEREAL_CLASS_VERSION(lumivane::states::FilmDamage, 3)
CEREAL_CLASS_VERSION(lumivane::states::PatchState, 2)
CEREAL_CLASS_VERSION(lumivane::states::FilmBreath, 2)
CEREAL_CLASS_VERSION(lumivane::states::GateWeave, 2)
CEREAL_CLASS_VERSION(lumivane::states::Overscan, 2)
CEREAL_CLASS_VERSION(lumivane::states::Output, 4)
CEREAL_CLASS_VERSION(lumivane::states::FalseColors, 3)
CEREAL_CLASS_VERSION(lumivane::states::ClippingColors, 1)
CEREAL_CLASS_VERSION(lumivane::states::Export, 4)
