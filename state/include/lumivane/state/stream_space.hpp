#pragma once
// The host form of the stream colour space: the kernel's parameter records plus what only the host
// keeps (Armadillo matrices, the LUT tables, the id and caption).

#include <armadillo>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lumivane/kernels/parameters.h"
#include "lumivane/kernels/stream_space.h"

namespace lumivane {
/// The one-entry zero table every disabled stream-space LUT points at.
const float* identity_lut_table() noexcept;
}  // namespace lumivane

/// Analytic transform parameters: the gamma curve, then the log curve.
struct LMVN_StreamSpace_Params {
  LMVN_GammaParameters gamma;
  LMVN_LogParameters log;
};

static_assert(sizeof(LMVN_StreamSpace_Params) == 72, "gamma and log records follow each other without a gap");

struct LMVN_StreamSpace_TransformFunc {
  std::uint32_t is_identity = 1;
  arma::fmat44 cs_forward_matrix{arma::fill::eye};
  arma::fmat44 cs_inverse_matrix{arma::fill::eye};
  LMVN_StreamSpace_Params cs_params{};
};

/// A stream-space LUT: the kernel's record (enabled, size, channels) and the table it describes,
/// size³ entries of channels floats. The table is borrowed, never owned.
struct LMVN_StreamSpace_LutParameters : LMVN_LutParameters {
  const float* data;

  LMVN_StreamSpace_LutParameters() noexcept
      : LMVN_LutParameters{0u, 1u, 4u}, data(lumivane::identity_lut_table()) {}
  LMVN_StreamSpace_LutParameters(const LMVN_LutParameters& parameters, const float* table) noexcept
      : LMVN_LutParameters(parameters), data(table) {}
};

struct LMVN_StreamSpace_TransformLut {
  std::uint32_t is_identity = 1;
  LMVN_StreamSpace_LutParameters forward;
  LMVN_StreamSpace_LutParameters inverse;
};

/// A stream colour space as the State and the input space list hold it.
struct LMVN_StreamSpace {
  LMVN_StreamSpace_Type type = LMVN_ColorSpace;
  std::uint32_t expandable = 0;
  LMVN_StreamSpace_TransformFunc transform_func;
  LMVN_StreamSpace_TransformLut transform_lut;
  std::string id = "rec_709_g22";
  std::string name = "Rec.709";
};

namespace lumivane {

/// The space as a kernel argument receives it (the command encoder's stream space setter): flags
/// become 0 or 1, matrices are written in storage order (column after column), the padding is zero.
LMVN_StreamSpaceArgument pack_stream_space(const LMVN_StreamSpace& space) noexcept;

}  // namespace lumivane
