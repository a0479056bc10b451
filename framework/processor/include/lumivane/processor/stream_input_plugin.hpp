#pragma once
// The plug-in's list of input colour spaces, built from the process-wide host settings, and the
// built-in print log space used after the print film profile.

#include <string>

#include "lumivane/state/stream_input.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane::processor {

/// The eight built-in 65³ stream LUTs the colour spaces refer to. A forward table goes from the
/// working encoding into the space (the Cineon pair the other way: forward decodes Cineon code).
struct StreamLutSet {
  LMVN_StreamSpace_LutParameters aces_cct_forward;
  LMVN_StreamSpace_LutParameters aces_cct_inverse;
  LMVN_StreamSpace_LutParameters dvr_wg_rec709_forward;
  LMVN_StreamSpace_LutParameters dvr_wg_rec709_inverse;
  LMVN_StreamSpace_LutParameters dvr_wg_intermediate_forward;
  LMVN_StreamSpace_LutParameters dvr_wg_intermediate_inverse;
  LMVN_StreamSpace_LutParameters cineon_forward;
  LMVN_StreamSpace_LutParameters cineon_inverse;
};

/// The tables the spaces are built with: the module's built-in ones unless replaced. Replacing
/// them (tests do, with tables of known curves) affects lists and spaces built afterwards; the
/// tables are borrowed and must outlive those. Clears the stream LUT cache.
void set_stream_luts(const StreamLutSet& luts);
const StreamLutSet& stream_lut_set();

/// The identity transform function: identity matrices, both curves off.
LMVN_StreamSpace_TransformFunc identity_transform_function();
/// The "Apple Gamma 2.0" function: a pure power 10/9 going forward, 0.9 going back.
LMVN_StreamSpace_TransformFunc apple_gamma_function();
/// The base function F0 of the list's colour spaces for a host type.
LMVN_StreamSpace_TransformFunc base_transform_function(int host_type);

/// The Cineon print log space that follows the print film profile, over the installed tables.
LMVN_StreamSpace print_log_space();

namespace video {

/// The input context's list: the spaces the host settings offer, the first one the default.
class StreamInputPlugin : public StreamInput {
 public:
  StreamInputPlugin();
};

}  // namespace video
}  // namespace lumivane::processor
