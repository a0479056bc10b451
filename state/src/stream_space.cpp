/*
 * Packs a stream space into a flat argument record, reducing flags to 0 or 1 on the way. Only the
 * enabled flag, size and channel count of each lookup table go in, not its samples.
 */
#include "lumivane/state/stream_space.hpp"

#include <cstddef>
#include <cstring>

namespace lumivane {

// Static storage keeps the returned pointer valid for the whole run.
const float* identity_lut_table() noexcept {
  static const float table[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  return table;
}

namespace {

// Any non-zero value becomes 1, so 256 survives the narrowing to uint8_t, which alone would make
// it 0.
std::uint32_t as_flag(std::uint32_t value) noexcept { return value != 0 ? 1u : 0u; }

LMVN_LutParameters kernel_lut(const LMVN_StreamSpace_LutParameters& lut) noexcept {
  return LMVN_LutParameters{as_flag(lut.enabled), lut.size, lut.channels};
}

}  // namespace

LMVN_StreamSpaceArgument pack_stream_space(const LMVN_StreamSpace& space) noexcept {
  LMVN_StreamSpaceArgument argument;
  // Zeroes padding too, which member assignments alone would leave undefined.
  std::memset(&argument, 0, sizeof argument);
  argument.type = static_cast<std::int32_t>(space.type);
  argument.expandable = static_cast<std::uint8_t>(as_flag(space.expandable));
  argument.func_is_identity = static_cast<std::uint8_t>(as_flag(space.transform_func.is_identity));
  // The matrices lie at unaligned offsets of the packed record: written as bytes.
  auto* bytes = reinterpret_cast<unsigned char*>(&argument);
  std::memcpy(bytes + offsetof(LMVN_StreamSpaceArgument, cs_forward_matrix),
              space.transform_func.cs_forward_matrix.memptr(), sizeof argument.cs_forward_matrix);
  std::memcpy(bytes + offsetof(LMVN_StreamSpaceArgument, cs_inverse_matrix),
              space.transform_func.cs_inverse_matrix.memptr(), sizeof argument.cs_inverse_matrix);
  argument.gamma = space.transform_func.cs_params.gamma;
  // Normalised after the struct copy, which would otherwise overwrite it.
  argument.gamma.enabled = as_flag(argument.gamma.enabled);
  argument.log = space.transform_func.cs_params.log;
  argument.log.enabled = as_flag(argument.log.enabled);
  argument.lut_is_identity = as_flag(space.transform_lut.is_identity);
  argument.lut_forward = kernel_lut(space.transform_lut.forward);
  argument.lut_inverse = kernel_lut(space.transform_lut.inverse);
  return argument;
}

}  // namespace lumivane
