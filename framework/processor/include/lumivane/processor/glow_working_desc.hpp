#pragma once
// What the bloom and the halation stage share: the reduced copy of the frame they work on, and
// the single passes they run over one texture.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/kernel_signature.hpp"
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

/// One launch of `signature` over the texels of `destination`, every argument given by name.
inline void run_glow_pass(const void* queue, gpu::SignatureView signature, bool wait, const std::string& path,
                          const std::shared_ptr<TextureHolder>& destination,
                          std::initializer_list<gpu::Argument> arguments) {
  Function(queue, signature.name, wait, path).execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, signature, arguments);
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
  });
}

}  // namespace lumivane
