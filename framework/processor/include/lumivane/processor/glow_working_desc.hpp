#pragma once
// What the bloom and the halation stage share about the reduced copy of the frame they work on.

#include <algorithm>
#include <cstddef>

#include "lumivane/gpu/texture.hpp"

namespace lumivane {

/// A float texture of the source's shape reduced to `basic_size` lines (the source's own height
/// when 0 or below), never above the source's resolution and at least 1 x 1.
inline TextureDesc glow_working_desc(const TextureHolder& source, float basic_size) {
  const float height = static_cast<float>(source.get_height());
  const float f = std::min((basic_size > 0.0f ? basic_size : height) / height, 1.0f);
  TextureDesc desc = source.get_desc();
  desc.width = std::max<std::size_t>(static_cast<std::size_t>(static_cast<float>(source.get_width()) * f), 1);
  desc.height = std::max<std::size_t>(static_cast<std::size_t>(height * f), 1);
  desc.pixel_format = TextureDesc::rgba32float;
  desc.mem_flags = TextureDesc::temporary;
  return desc;
}

}  // namespace lumivane
