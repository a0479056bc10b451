#pragma once
// The pixel size an encoded image declares, read from its header alone, so that an image too
// large to take is refused before a decoder allocates its pixels.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lumivane/platform/expected.hpp"

namespace lumivane {

struct ImageExtent {
  std::size_t width = 0;
  std::size_t height = 0;
  bool operator==(const ImageExtent&) const = default;
};

/// The size an encoded image's header declares, for every format the texture input's decoder takes
/// and its pixel size is read from: PNG, JPEG, TIFF and BigTIFF, BMP, WebP, JPEG 2000 (JP2 files
/// and bare codestreams), OpenEXR, Radiance HDR, Sun raster, PBM/PGM/PPM, PAM and PFM. The format
/// is told by the same signatures the decoder goes by. Code 300 for bytes in none of them (DICOM,
/// which the decoder also reads, among them); 400 for a header that is cut short or declares no
/// pixels. Reads nothing past the bytes given and decodes nothing.
expected<ImageExtent> read_image_extent(std::span<const std::uint8_t> image);

}  // namespace lumivane
