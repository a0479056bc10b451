#pragma once
// The built-in image sets carried inside the module: gate frames and perforation strips, the
// damage patches and the false-colour legend. Every image is one complete PNG file. The sets
// are registered when the module loads and are read-only afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/framework/gate_table.hpp"

namespace lumivane {

using EncodedImage = std::vector<std::uint8_t>;
/// An ordered list of encoded images.
using ImageSet = std::vector<EncodedImage>;
/// Sets are shared by their users, never copied.
using SharedImageSet = std::shared_ptr<const ImageSet>;

/// The 42 frame sets of the built-in gates: six per gate in gate-list order (the shapes Normal,
/// Sharp and Rounded, OFF, the perforation items A and B). Gates that share images share the
/// set object.
const std::vector<SharedImageSet>& gate_frame_sets();
const SharedImageSet& gate_frame_set(std::size_t gate, gate_table::SetItem item);

namespace assets {
/// 8-bit RGB damage patches, light dirt on black; size groups in list order as documented with
/// each kind of the patch repository.
const SharedImageSet& dust_patches();
const SharedImageSet& hairs_patches();
const SharedImageSet& scratches_patches();
}  // namespace assets

namespace overlay {

/// One entry of a built-in overlay image list: a resolution class, a name and the PNG bytes.
struct image_entry {
  int resolution;
  std::string name;
  const std::uint8_t* data;
  std::size_t size;
};

/// Resolution classes 0, 1 and 2 ("_1k", "_4k", "_8k"); all three show the same image.
const std::vector<image_entry>& false_color_gradient_images();
const std::vector<image_entry>& false_color_scale_images();

}  // namespace overlay
}  // namespace lumivane
