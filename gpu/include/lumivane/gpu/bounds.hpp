#pragma once
// Bounds on the radii and neighbourhood sizes that reach kernels, whatever a caller asks for:
// NaN, an infinity or a value past any frame would otherwise hang a halving loop, overflow an
// int or make a kernel walk millions of taps per texel.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lumivane/gpu/texture.hpp"

namespace lumivane {

/// Twice the widest texture a device makes (65536 texels): a blur this wide has already
/// flattened any frame to its mean, and halving its sigma into the working range ends within
/// 13 rounds.
inline constexpr float kMaxBlurRadius = 131072.0f;

/// A blur radius as the blurs use it: NaN and anything not above 0 is 0 (no blur), and nothing is
/// wider than `limit`.
constexpr float bounded_radius(float radius, float limit = kMaxBlurRadius) {
  return radius > 0.0f ? std::min(radius, limit) : 0.0f;
}

/// A size or count computed in floats, as an int in [0, limit]: NaN and negatives give 0, so no
/// conversion leaves the int range.
constexpr int bounded_size(float size, int limit) {
  return size > 0.0f ? (size < static_cast<float>(limit) ? static_cast<int>(size) : limit) : 0;
}

/// The longer side of a texture: a line of taps reaching further than that from any texel only
/// repeats the edge texels it already reads.
inline std::size_t longer_side(const TextureHolder& texture) {
  return std::max(texture.get_width(), texture.get_height());
}

}  // namespace lumivane
