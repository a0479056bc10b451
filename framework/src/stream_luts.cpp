/*
 * Wraps eight embedded float tables in CubeTable descriptions, and those in the LUT parameter
 * structs built at the end. Each struct takes its size, channel count and entry pointer from its
 * table, so the dimensions are set in one place.
 */
#include "lumivane/framework/stream_luts.hpp"

// Tables embedded by the build from the LUT generator's output.
#define LUMIVANE_STREAM_LUT(name) \
  extern "C" __attribute__((visibility("hidden"))) const float lumivane_stream_lut_##name[];
// The argument is pasted onto lumivane_stream_lut_ and must match the generated symbol exactly. C
// linkage keeps that name unmangled, and hidden visibility keeps it out of the library's exports.
LUMIVANE_STREAM_LUT(aces_cct_ap1_forward)
LUMIVANE_STREAM_LUT(aces_cct_ap1_inverse)
LUMIVANE_STREAM_LUT(dvr_wg_rec709_forward)
LUMIVANE_STREAM_LUT(dvr_wg_rec709_inverse)
LUMIVANE_STREAM_LUT(dvr_wg_intermediate_forward)
LUMIVANE_STREAM_LUT(dvr_wg_intermediate_inverse)
LUMIVANE_STREAM_LUT(cineon_forward)
LUMIVANE_STREAM_LUT(cineon_inverse)
#undef LUMIVANE_STREAM_LUT

namespace lumivane::stream_luts {
namespace {

// Both constants apply to all eight tables and must agree with the generated data: the arrays are
// declared without a bound, so nothing here can check their length.
constexpr std::uint64_t kSize = 65;
constexpr std::uint64_t kChannels = 4;

// The casts narrow to unsigned, which 65 and 4 fit. The entries pointer refers to static storage,
// so it stays valid for the whole run.
LMVN_StreamSpace_LutParameters describe(const CubeTable& table) {
  return LMVN_StreamSpace_LutParameters(
      LMVN_LutParameters{1u, static_cast<unsigned>(table.size), static_cast<unsigned>(table.channels)},
      table.entries);
}

}  // namespace

// constinit makes the compiler reject an initialiser that would need start-up code, so the tables
// are ready before the structs below read them.
constinit const CubeTable aces_cct_ap1_forward_table{kSize, kChannels, lumivane_stream_lut_aces_cct_ap1_forward};
constinit const CubeTable aces_cct_ap1_inverse_table{kSize, kChannels, lumivane_stream_lut_aces_cct_ap1_inverse};
constinit const CubeTable dvr_wg_rec709_forward_table{kSize, kChannels, lumivane_stream_lut_dvr_wg_rec709_forward};
constinit const CubeTable dvr_wg_rec709_inverse_table{kSize, kChannels, lumivane_stream_lut_dvr_wg_rec709_inverse};
constinit const CubeTable dvr_wg_intermediate_forward_table{kSize, kChannels,
                                                            lumivane_stream_lut_dvr_wg_intermediate_forward};
constinit const CubeTable dvr_wg_intermediate_inverse_table{kSize, kChannels,
                                                            lumivane_stream_lut_dvr_wg_intermediate_inverse};
constinit const CubeTable cineon_forward_table{kSize, kChannels, lumivane_stream_lut_cineon_forward};
constinit const CubeTable cineon_inverse_table{kSize, kChannels, lumivane_stream_lut_cineon_inverse};

// In the order ACEScct, DVR WG/Rec709, DVR WG/Intermediate, Cineon; forward before inverse.
const LMVN_StreamSpace_LutParameters aces_cct_ap1_forward = describe(aces_cct_ap1_forward_table);
const LMVN_StreamSpace_LutParameters aces_cct_ap1_inverse = describe(aces_cct_ap1_inverse_table);
const LMVN_StreamSpace_LutParameters dvr_wg_rec709_forward = describe(dvr_wg_rec709_forward_table);
const LMVN_StreamSpace_LutParameters dvr_wg_rec709_inverse = describe(dvr_wg_rec709_inverse_table);
const LMVN_StreamSpace_LutParameters dvr_wg_intermediate_forward = describe(dvr_wg_intermediate_forward_table);
const LMVN_StreamSpace_LutParameters dvr_wg_intermediate_inverse = describe(dvr_wg_intermediate_inverse_table);
const LMVN_StreamSpace_LutParameters cineon_forward = describe(cineon_forward_table);
const LMVN_StreamSpace_LutParameters cineon_inverse = describe(cineon_inverse_table);

}  // namespace lumivane::stream_luts
