#pragma once
// The eight built-in 65³ colour-space tables and the descriptors the stream colour spaces copy.
// The tables are constant data of the module, computed at build time; a descriptor points at the
// first entry of its table. Each converts between the working encoding (Rec.709 display code)
// and one space: ACEScct (AP1), DaVinci Wide Gamut coded with BT.709 or with DaVinci
// Intermediate, and Cineon film log (whose forward table decodes Cineon code).

#include <cstdint>

#include "lumivane/state/stream_space.hpp"

namespace lumivane::stream_luts {

/// One table: size³ entries of `channels` floats (R, G, B, A; A is 1), red fastest, then green,
/// then blue: entry (r, g, b) is number r + 65·g + 4225·b and holds the output for the input
/// (r/64, g/64, b/64).
struct CubeTable {
  std::uint64_t size;
  std::uint64_t channels;
  const float* entries;
};

extern const CubeTable aces_cct_ap1_forward_table;
extern const CubeTable aces_cct_ap1_inverse_table;
extern const CubeTable dvr_wg_rec709_forward_table;
extern const CubeTable dvr_wg_rec709_inverse_table;
extern const CubeTable dvr_wg_intermediate_forward_table;
extern const CubeTable dvr_wg_intermediate_inverse_table;
extern const CubeTable cineon_forward_table;
extern const CubeTable cineon_inverse_table;

// Descriptors, filled during static initialisation; read them after it (as the colour-space
// lists do) and by value.
extern const LMVN_StreamSpace_LutParameters aces_cct_ap1_forward;
extern const LMVN_StreamSpace_LutParameters aces_cct_ap1_inverse;
extern const LMVN_StreamSpace_LutParameters dvr_wg_rec709_forward;
extern const LMVN_StreamSpace_LutParameters dvr_wg_rec709_inverse;
extern const LMVN_StreamSpace_LutParameters dvr_wg_intermediate_forward;
extern const LMVN_StreamSpace_LutParameters dvr_wg_intermediate_inverse;
extern const LMVN_StreamSpace_LutParameters cineon_forward;
extern const LMVN_StreamSpace_LutParameters cineon_inverse;

}  // namespace lumivane::stream_luts
