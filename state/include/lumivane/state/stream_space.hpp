#pragma once
// The host form of the stream colour space: the kernel's parameter records plus what only the host
// keeps (Armadillo matrices, the LUT tables, the id and caption).

#include <armadillo>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lumivane/kernels/parameters.h"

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

#pragma pack(push, 1)
/// The 236 bytes a kernel receives for a stream space argument.
struct LMVN_StreamSpaceArgument {
  std::int32_t type;
  std::uint8_t expandable;
  std::uint8_t func_is_identity;
  float cs_forward_matrix[16];
  float cs_inverse_matrix[16];
  LMVN_GammaParameters gamma;
  LMVN_LogParameters log;
  std::uint8_t padding[2];
  std::uint32_t lut_is_identity;
  LMVN_LutParameters lut_forward;
  LMVN_LutParameters lut_inverse;
};
#pragma pack(pop)

static_assert(sizeof(LMVN_StreamSpaceArgument) == 236, "stream space argument size");
static_assert(offsetof(LMVN_StreamSpaceArgument, expandable) == 4);
static_assert(offsetof(LMVN_StreamSpaceArgument, func_is_identity) == 5);
static_assert(offsetof(LMVN_StreamSpaceArgument, cs_forward_matrix) == 6);
static_assert(offsetof(LMVN_StreamSpaceArgument, cs_inverse_matrix) == 70);
static_assert(offsetof(LMVN_StreamSpaceArgument, gamma) == 134);
static_assert(offsetof(LMVN_StreamSpaceArgument, log) == 162);
static_assert(offsetof(LMVN_StreamSpaceArgument, lut_is_identity) == 208);
static_assert(offsetof(LMVN_StreamSpaceArgument, lut_forward) == 212);
static_assert(offsetof(LMVN_StreamSpaceArgument, lut_inverse) == 224);

namespace lumivane {

/// Packs a space for binding as raw kernel-argument bytes: flags become 0 or 1, matrices are
/// written in storage order (column after column), the padding is zero.
LMVN_StreamSpaceArgument pack_stream_space(const LMVN_StreamSpace& space) noexcept;

}  // namespace lumivane
