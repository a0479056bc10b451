/*
 * Builds the list of input colour spaces a user can choose from, along with the transform
 * functions and lookup tables behind them. The tables sit in one replaceable set, from which
 * spaces take their parameters when they are built. The StreamInputPlugin constructor asks for the
 * host type, then offers either a single ACES entry or the rows of a fixed list that the settings
 * allow. Tables should therefore be installed before a plugin is constructed if its list is to use
 * them.
 */
#include "lumivane/processor/stream_input_plugin.hpp"

#include <array>
#include <mutex>

#include "lumivane/framework/stream_luts.hpp"
#include "lumivane/gpu/stream_lut_cache.hpp"
#include "lumivane/state/settings.hpp"

namespace lumivane::processor {

namespace {

// Built from the tables themselves, which are constant from load on, so the order in which the
// module's initialisers run does not matter.
LMVN_StreamSpace_LutParameters builtin(const stream_luts::CubeTable& table) {
  return LMVN_StreamSpace_LutParameters(
      LMVN_LutParameters{1u, static_cast<unsigned>(table.size), static_cast<unsigned>(table.channels)},
      table.entries);
}

StreamLutSet& installed_luts() {
  // Built on first use and kept for the life of the program. The initialisers are positional, so
  // they must follow the member order of StreamLutSet.
  static StreamLutSet luts{builtin(stream_luts::aces_cct_ap1_forward_table),
                           builtin(stream_luts::aces_cct_ap1_inverse_table),
                           builtin(stream_luts::dvr_wg_rec709_forward_table),
                           builtin(stream_luts::dvr_wg_rec709_inverse_table),
                           builtin(stream_luts::dvr_wg_intermediate_forward_table),
                           builtin(stream_luts::dvr_wg_intermediate_inverse_table),
                           builtin(stream_luts::cineon_forward_table),
                           builtin(stream_luts::cineon_inverse_table)};
  return luts;
}

LMVN_StreamSpace_TransformLut lut_pair(const LMVN_StreamSpace_LutParameters& forward,
                                       const LMVN_StreamSpace_LutParameters& inverse) {
  LMVN_StreamSpace_TransformLut lut;
  // Marks the pair as a real conversion, so the tables are not passed over as an identity.
  lut.is_identity = 0;
  lut.forward = forward;
  lut.inverse = inverse;
  return lut;
}

// Disabled, size 0, channels 0, no data: a direction that does not convert.
LMVN_StreamSpace_LutParameters absent_lut() { return LMVN_StreamSpace_LutParameters({0u, 0u, 0u}, nullptr); }

LMVN_StreamSpace make_space(const std::string& id, const std::string& name, LMVN_StreamSpace_Type type,
                            bool expandable, const LMVN_StreamSpace_TransformFunc& func,
                            const LMVN_StreamSpace_TransformLut& lut) {
  LMVN_StreamSpace space;
  space.type = type;
  space.expandable = expandable ? 1u : 0u;
  space.transform_func = func;
  space.transform_lut = lut;
  space.id = id;
  space.name = name;
  return space;
}

// Says when a row is listed: unconditionally, with the extended input spaces setting, or with the
// camera input setting.
enum class Presence { always, extended, camera };

struct ListRow {
  const char* id;
  const char* name;
  LMVN_StreamSpace_Type type;
  bool expandable;
  bool apple_gamma;  // else the host's base function
  const LMVN_StreamSpace_LutParameters StreamLutSet::*forward;  // null: identity LUT
  const LMVN_StreamSpace_LutParameters StreamLutSet::*inverse;  // null with a forward table: absent
  Presence presence;
};

// The full list, in the order the source parameter offers it.
constexpr std::array<ListRow, 8> kFullList{{
    {"rec_709_g22", "Rec.709", LMVN_ColorSpace, true, false, nullptr, nullptr, Presence::always},
    {"rec_2020_g22", "Rec.2020", LMVN_ColorSpace, true, false, nullptr, nullptr, Presence::always},
    {"apple_gamma", "Apple Gamma 2.0", LMVN_ColorSpace, true, true, nullptr, nullptr, Presence::always},
    {"aces_cct_ap1", "ACEScct (AP1)", LMVN_ColorSpace, false, false, &StreamLutSet::aces_cct_forward,
     &StreamLutSet::aces_cct_inverse, Presence::extended},
    {"dvr_wg_rec709", "DVR WG/Rec709", LMVN_ColorSpace, false, false, &StreamLutSet::dvr_wg_rec709_forward,
     &StreamLutSet::dvr_wg_rec709_inverse, Presence::extended},
    {"dvr_wg_intermediate", "DVR WG/Intermediate", LMVN_ColorSpace, false, false,
     &StreamLutSet::dvr_wg_intermediate_forward, &StreamLutSet::dvr_wg_intermediate_inverse, Presence::extended},
    {"cineon_log", "Cineon Film Log", LMVN_ColorSpace, false, false, &StreamLutSet::cineon_forward, nullptr,
     Presence::extended},
    {"camera", "Choose Camera", LMVN_Camera, true, false, nullptr, nullptr, Presence::camera},
}};

// The settings are read on each call, so a list reflects them as they stood when the plugin was
// constructed. The final return covers a value outside the enumeration.
bool present(Presence presence) {
  switch (presence) {
    case Presence::always: return true;
    case Presence::extended: return settings::extended_input_spaces();
    case Presence::camera: return settings::camera_input_enabled();
  }
  return false;
}

LMVN_StreamSpace space_of(const ListRow& row, const LMVN_StreamSpace_TransformFunc& base) {
  const auto& luts = stream_lut_set();
  // Stays default constructed when the row names no forward table, which is how a row asks for the
  // identity. A forward table without an inverse, as in the Cineon row, gets an absent inverse.
  LMVN_StreamSpace_TransformLut lut;
  if (row.forward) lut = lut_pair(luts.*row.forward, row.inverse ? luts.*row.inverse : absent_lut());
  return make_space(row.id, row.name, row.type, row.expandable, row.apple_gamma ? apple_gamma_function() : base, lut);
}

}  // namespace

void set_stream_luts(const StreamLutSet& luts) {
  // The set is replaced before the cache is cleared, so an entry made after the clearing comes
  // from the new tables. Spaces already built are not revisited.
  installed_luts() = luts;
  impl::stream_lut_cache::clear();
}
const StreamLutSet& stream_lut_set() { return installed_luts(); }

LMVN_StreamSpace_TransformFunc identity_transform_function() { return LMVN_StreamSpace_TransformFunc{}; }

LMVN_StreamSpace_TransformFunc apple_gamma_function() {
  LMVN_StreamSpace_TransformFunc func;
  // Clearing the identity flag makes the gamma parameters below count; the remaining members keep
  // their defaults.
  func.is_identity = 0;
  func.cs_params.gamma = LMVN_GammaParameters{1u, 10.0f / 9.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  return func;
}

// Host type 1 gets the Apple gamma function with both matrices zeroed; other types get the
// identity. Rows flagged apple_gamma bypass this and use the function with its default matrices.
LMVN_StreamSpace_TransformFunc base_transform_function(int host_type) {
  if (host_type != 1) return identity_transform_function();
  auto func = apple_gamma_function();
  func.cs_forward_matrix.zeros();
  func.cs_inverse_matrix.zeros();
  return func;
}

// Unlike the Cineon row of the input list, this space carries both table directions, and its
// function is the identity whatever the host type.
LMVN_StreamSpace print_log_space() {
  return make_space("cineon_print_log", "Cineon Film Log", LMVN_ColorSpace, false, identity_transform_function(),
                    lut_pair(stream_lut_set().cineon_forward, stream_lut_set().cineon_inverse));
}

namespace video {

StreamInputPlugin::StreamInputPlugin() {
  const int host_type = settings::get_host_type();
  const auto base = base_transform_function(host_type);
  // These two host types return early with one entry that is also the default, so the settings for
  // extended spaces and camera input have no effect on them.
  if (host_type == 2 || host_type == 3) {
    // These hosts deliver scene-referred ACES pictures only; both entries carry the ACEScct tables.
    const auto& luts = stream_lut_set();
    const bool cct = host_type == 3;
    const auto space = make_space(cct ? "aces_cct_ap1" : "aces_linear", cct ? "ACEScct (AP1)" : "ACES/linear",
                                  LMVN_ColorSpace, false, base, lut_pair(luts.aces_cct_forward, luts.aces_cct_inverse));
    add(space);
    set_default_space(space);
    return;
  }
  for (const auto& row : kFullList) {
    // Adding in table order keeps the user's list in that order, and skipped rows close up without
    // leaving gaps.
    if (present(row.presence)) add(space_of(row, base));
  }
  // The first row, Rec.709, is present under any settings, so index 0 exists and is the default.
  set_default_space(get_space(0));
}

}  // namespace video
}  // namespace lumivane::processor
