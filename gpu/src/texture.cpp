/*
 * Describes GPU textures, creates them through the active platform and derives cropped, flipped
 * and rotated copies. Creation goes through Make(), which reports failures as one exception type.
 * Crop, Flip and Rotate90 differ in the description and parameters they prepare; run_geometry()
 * then makes the destination on the source's queue and runs the kernel. Their source must not be
 * null, as its description is read first.
 */
#include "lumivane/gpu/texture.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane {

// Depth decides first, then height: 33 x 33 x 33 is 3D, 640 x 480 x 1 is 2D and 256 x 1 x 1 is 1D.
// Depths 0 and 1 both count as flat.
TextureDesc::Type TextureDesc::type_for(std::size_t width, std::size_t height, std::size_t depth) noexcept {
  if (depth >= 2) return i3d;
  if (height != 1) return i2d;
  return i1d;
}

// Bytes in one channel, not in a texel; a value outside the enum counts as 4.
std::size_t TextureDesc::channel_size(PixelFormat format) noexcept {
  switch (format) {
    case rgba16float: return 2;
    case rgba32float: return 4;
    case rgba8uint: return 1;
    case rgba16uint: return 2;
    case rgba32uint: return 4;
  }
  return 4;
}

std::shared_ptr<TextureHolder> TextureDesc::make(const void* command_queue, const void* from_memory) const {
  return TextureHolder::Make(command_queue, *this, from_memory, false);
}

TextureHolder::~TextureHolder() = default;

Error TextureHolder::get_contents(std::vector<float>& buffer) {
  const std::size_t length = get_length();
  // Rounds up to whole floats, so 6 bytes give (6 + 3) / 4 = 2 floats; the copy still asks for the
  // exact byte length.
  buffer.resize((length + sizeof(float) - 1) / sizeof(float));
  return get_contents(buffer.data(), length);
}

std::size_t TextureHolder::get_width() const { return get_desc().width; }
std::size_t TextureHolder::get_height() const { return get_desc().height; }
std::size_t TextureHolder::get_depth() const { return get_desc().depth; }
std::size_t TextureHolder::get_channels() const { return get_desc().channels; }
TextureDesc::PixelFormat TextureHolder::get_pixel_format() const { return get_desc().pixel_format; }
TextureDesc::Type TextureHolder::get_type() const { return get_desc().type; }

// A 1920 x 1080 rgba16float texture of depth 1 with 4 channels takes 1920 * 1080 * 1 * 4 * 2 =
// 16588800 bytes.
std::size_t TextureHolder::get_length() const {
  const TextureDesc desc = get_desc();
  return desc.width * desc.height * desc.depth * desc.channels * TextureDesc::channel_size(desc.pixel_format);
}

// Passes texture::memory_exception on as it is and turns other standard exceptions into one, so
// that callers have one type to catch.
std::shared_ptr<TextureHolder> TextureHolder::Make(const void* command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer) {
  try {
    return impl::platform().make_texture(command_queue, desc, from_memory, is_device_buffer);
  } catch (const texture::memory_exception&) {
    throw;
  } catch (const std::exception& e) {
    throw texture::memory_exception(e.what());
  }
}

namespace {

// Runs one geometric kernel from the source into a new texture of `desc`.
std::shared_ptr<TextureHolder> run_geometry(const std::shared_ptr<TextureHolder>& source, const TextureDesc& desc,
                                            gpu::SignatureView signature,
                                            std::initializer_list<gpu::Argument> parameters) {
  const void* queue = source->get_command_queue();
  Function function(queue, signature.name, kDefaultWaitCompleted, {});
  auto destination = TextureHolder::Make(queue, desc);
  std::vector<gpu::Argument> arguments{{"source", source}, {"destination", destination}};
  arguments.insert(arguments.end(), parameters);
  function.execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, signature, arguments);
    // The grid is the destination's size, which for a crop or a rotation can differ from the
    // source's.
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
  });
  return destination;
}

}  // namespace

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom,
                                                   TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source->get_desc();
  desc.pixel_format = pixel_format;
  const float w = static_cast<float>(desc.width);
  const float h = static_cast<float>(desc.height);
  // The fractions are margins cut from each side, not coordinates. With width 200, left 0.25 and
  // right 0.125, x0 is 50, x1 is 25 and 125 columns remain. floor() rounds a margin down, so a
  // partly cut texel stays.
  const auto x0 = static_cast<std::int64_t>(std::floor(w * left));
  const auto x1 = static_cast<std::int64_t>(std::floor(w * right));
  const auto y0 = static_cast<std::int64_t>(std::floor(h * top));
  const auto y1 = static_cast<std::int64_t>(std::floor(h * bottom));
  // Signed arithmetic, because margins that add up to more than the size must come out negative
  // for the test below; std::size_t would wrap to a huge width.
  const std::int64_t width = static_cast<std::int64_t>(desc.width) - (x0 + x1);
  const std::int64_t height = static_cast<std::int64_t>(desc.height) - (y0 + y1);
  // Fractions outside [0, 1) that would leave nothing (or less than nothing) give no texture.
  if (width <= 0 || height <= 0) return nullptr;
  desc.width = static_cast<std::size_t>(width);
  desc.height = static_cast<std::size_t>(height);
  return run_geometry(source, desc, kCropSignature,
                      {{"origin_left", static_cast<std::int32_t>(x0)}, {"origin_top", static_cast<std::int32_t>(y0)}});
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom) {
  return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                                   TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source->get_desc();
  desc.pixel_format = pixel_format;
  // Bit 0 flips horizontally and bit 1 vertically, so 3 does both.
  const auto bits = static_cast<std::int32_t>(mode);
  return run_geometry(source, desc, kFlipSignature, {{"horizon", (bits & 1) != 0}, {"vertical", (bits & 2) != 0}});
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode) {
  return Flip(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                       TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc = source->get_desc();
  desc.pixel_format = pixel_format;
  // Any mode but none swaps the sides: 640 x 480 becomes 480 x 640.
  if (mode != Rotate90Mode::none) std::swap(desc.width, desc.height);
  return run_geometry(source, desc, kRotate90Signature, {{"up", static_cast<std::int32_t>(mode)}});
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode) {
  return Rotate90(source, mode, source->get_pixel_format());
}

}  // namespace lumivane
