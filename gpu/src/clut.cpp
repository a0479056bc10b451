/*
 * Makes the identity LUTs that conversions start from and loads LUTs from images or raw values. A
 * LUT is held as a 1-D strip, a flat square image or a 3-D cube, and the identity classes fill
 * their texture with one kernel launch in the constructor. The two input classes build on
 * TextureInput and add a LUT size: the square one derives it from the texture's width, the cube
 * one takes it from the caller. Cube sizes are held to kMaxCubeSize, with an exception from the
 * identities and an error value from the inputs.
 */
#include "lumivane/gpu/clut.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lumivane {

namespace {

std::shared_ptr<TextureHolder> make_lut_texture(const void* queue, std::size_t width, std::size_t height,
                                                std::size_t depth, TextureDesc::Type type,
                                                TextureDesc::PixelFormat format) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.pixel_format = format;
  desc.type = type;
  return TextureHolder::Make(queue, desc);
}

constexpr gpu::Float2 kNoCompression{{1.0f, 0.0f}};

// Builds the error shared by the size checks; checked_cube_size() throws its text, while the
// loaders return it.
Error too_large(std::size_t size) {
  return Error(kNotSupportedFormat, error_format("LUT of %zu entries per axis is not supported (at most %zu)", size,
                                                 CLut::kMaxCubeSize));
}

/// The identity cubes are where every conversion allocates its target.
std::size_t checked_cube_size(std::size_t size) {
  // Called from the member initializers, so an oversized LUT throws before its texture is
  // allocated.
  if (size > CLut::kMaxCubeSize) throw std::invalid_argument(too_large(size).message());
  return size;
}

}  // namespace

std::size_t CLut::get_channels() const {
  const auto& texture = get_texture();
  return texture ? texture->get_channels() : 0;
}

CLut::~CLut() = default;

CLut1DIdentity::CLut1DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, kMake1DLutSignature.name, wait_until_completed, library_path), lut_size_(lut_size) {
  texture_ = make_lut_texture(command_queue, lut_size, 1, 1, TextureDesc::i1d, TextureDesc::rgba32float);
  execute([this](CommandEncoder& encoder) {
    gpu::bind(encoder, kMake1DLutSignature, {{"output", texture_}, {"compression", kNoCompression}});
    return CommandEncoder::Size{texture_->get_width(), 1, 1};
  });
}

// Lays a cube out as a square image whose side is the cube of clevel, the square root of the LUT
// size. A lut_size of 16 gives clevel 4 and a side of 64, and 64 x 64 texels are just the 16 x 16
// x 16 = 4096 nodes.
CLut2DIdentity::CLut2DIdentity(const void* command_queue, Options options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, kMake2DLutSignature.name, wait_until_completed, library_path),
      clevel_(static_cast<std::size_t>(std::sqrt(static_cast<double>(checked_cube_size(options.lut_size))))),
      lut_size_(options.lut_size) {
  const std::size_t side = clevel_ * clevel_ * clevel_;
  texture_ = make_lut_texture(command_queue, side, side, 1, TextureDesc::i2d, options.pixel_format);
  execute([this](CommandEncoder& encoder) {
    gpu::bind(encoder, kMake2DLutSignature,
              {{"output", texture_},
               {"compression", kNoCompression},
               {"clevel", static_cast<std::uint32_t>(clevel_)}});
    return CommandEncoder::Size{texture_->get_width(), texture_->get_height(), 1};
  });
}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{lut_size, TextureDesc::rgba32float}, wait_until_completed,
                     library_path) {}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, Options options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, kMake3DLutSignature.name, wait_until_completed, library_path),
      lut_size_(checked_cube_size(options.lut_size)) {
  // Always a 3-D texture, also for a single node: kernels declare a 3-D image here.
  texture_ = make_lut_texture(command_queue, lut_size_, lut_size_, lut_size_, TextureDesc::i3d, options.pixel_format);
  // One work item per node, on all three axes.
  execute([this](CommandEncoder& encoder) {
    gpu::bind(encoder, kMake3DLutSignature, {{"output", texture_}, {"compression", kNoCompression}});
    return CommandEncoder::Size{lut_size_, lut_size_, lut_size_};
  });
}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{lut_size, TextureDesc::rgba32float}, wait_until_completed,
                     library_path) {}

CLutSquareInput::CLutSquareInput(const void* command_queue)
    : TextureInput(command_queue, TextureDesc::rgba32float) {}

// Inverts the square layout: the side is level cubed and the LUT has level squared entries per
// axis, so a width of 512 gives level 8 and size 64. Rounding is needed because the float cube
// root can land just below the whole number. Other widths go to the nearest level, so 500 also
// gives 64; is_square_layout() tells such widths apart.
std::size_t CLutSquareInput::size_for_width(std::size_t width) {
  const float root = std::round(std::pow(static_cast<float>(width), 1.0f / 3.0f));
  const auto level = static_cast<std::size_t>(root);
  return level * level;
}

// Runs after each load of the square input and sets the LUT size from the new texture. A failed
// load passes its error through and leaves the size alone.
Error CLutSquareInput::update_size(Error result) {
  if (result) return result;
  auto& texture = TextureInput::get_texture();
  const std::size_t size = texture ? size_for_width(texture->get_width()) : 0;
  // Raw texels have no header to check beforehand, so this is where an oversized LUT is caught for
  // them. The reset goes through a reference and so clears the input's own texture.
  if (size > kMaxCubeSize) {
    texture.reset();
    return too_large(size);
  }
  lut_size_ = size;
  return result;
}

// Takes the longer side, so a narrow but very tall image is refused as well.
expected<ImageExtent> CLutSquareInput::read_image_extent(std::span<const std::uint8_t> image) {
  auto extent = lumivane::read_image_extent(image);
  if (!extent) return extent;
  // A decoder allocates every pixel the header declares: an image too large is never decoded.
  const std::size_t size = size_for_width(std::max(extent->width, extent->height));
  if (size <= kMaxCubeSize) return extent;
  return make_unexpected(kNotSupportedFormat,
                         error_format("LUT image of %zu x %zu pixels is too large: a LUT holds at most %zu entries "
                                      "per axis",
                                      extent->width, extent->height, kMaxCubeSize));
}

// Computes the side back from the rounded level and compares it with the real one: 512 gives level
// 8 and 8 x 8 x 8 = 512, which fits, while 500 gives the same level and fails. The smallest side
// accepted is 8, from level 2.
bool CLutSquareInput::is_square_layout(const ImageExtent& extent) {
  const std::size_t size = size_for_width(extent.width);
  const auto level = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(size))));
  return extent.width == extent.height && level >= 2 && size <= kMaxCubeSize && level * level * level == extent.width;
}

Error CLutSquareInput::load(const std::uint8_t* data, std::size_t length) {
  // The header is checked before TextureInput::load() decodes anything.
  if (auto extent = read_image_extent({data, length}); !extent) return extent.error();
  return update_size(TextureInput::load(data, length));
}
Error CLutSquareInput::load(const std::vector<std::uint8_t>& image) {
  if (auto extent = read_image_extent(image); !extent) return extent.error();
  return update_size(TextureInput::load(image));
}
Error CLutSquareInput::load(const void* data, std::size_t width, std::size_t height) {
  return update_size(TextureInput::load(data, width, height));
}
Error CLutSquareInput::load(const void* data, std::size_t width, std::size_t height, std::size_t depth) {
  return update_size(TextureInput::load(data, width, height, depth));
}
Error CLutSquareInput::load(const std::vector<float>& data, std::size_t width, std::size_t height) {
  return update_size(TextureInput::load(data, width, height));
}
Error CLutSquareInput::load(const std::vector<float>& data, std::size_t width, std::size_t height,
                            std::size_t depth) {
  return update_size(TextureInput::load(data, width, height, depth));
}

CLutCubeInput::CLutCubeInput(const void* command_queue) : TextureInput(command_queue, TextureDesc::rgba32float) {}

// The type is given outright, so that a cube of size 1 is still a 3-D texture.
Error CLutCubeInput::load_cube(const void* data, std::size_t size) {
  if (size > kMaxCubeSize) return too_large(size);
  lut_size_ = size;
  return make_texture(data, size, size, size, TextureDesc::i3d);
}

Error CLutCubeInput::load_cube(const std::vector<float>& data, std::size_t size) {
  if (size > kMaxCubeSize) return too_large(size);
  // A node takes four floats, so size 33 needs 33 x 33 x 33 x 4 = 143748 values. The limit is
  // checked first, which also bounds this product.
  if (data.size() < size * size * size * 4) return Error(kMemoryTooSmall, "Cube data shorter than its size");
  return load_cube(static_cast<const void*>(data.data()), size);
}

}  // namespace lumivane
