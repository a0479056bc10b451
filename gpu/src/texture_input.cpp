/*
 * Turns encoded images or raw pixels into textures of the pixel format given at construction.
 * Encoded bytes go through decode_to(), which decodes them with OpenCV, converts them to RGBA and
 * scales them to the target element type. The raw overloads of load() skip that and pass their
 * data on as it is. Both ways end in make_texture(), which stores the texture in the shared impl;
 * decode_image() stops earlier and returns the bytes without making a texture. Failures come back
 * as an Error.
 */
#include "lumivane/gpu/texture_input.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "lumivane/gpu/command.hpp"

namespace lumivane {

namespace impl {
class TextureInput : public lumivane::Command {
 public:
  TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
      : lumivane::Command(command_queue, true), pixel_format(pixel_format) {}
  TextureDesc::PixelFormat pixel_format;
  std::shared_ptr<TextureHolder> texture;
};
}  // namespace impl

namespace {

constexpr double kUnsupported = 0.0;

// Factors between value ranges, in powers of two: an 8-bit 200 becomes 200 * 256 = 51200 in 16-bit
// texels and 200 / 256 = 0.78125 in float ones. By the same rule 255 becomes 0.99609375, not 1.0.
struct DepthScale {
  int depth;
  double to_8bit;
  double to_16bit;
  double to_float;
};

// Scale of the element conversion by decoded depth; 0 marks a depth that is refused.
constexpr DepthScale kDepthScales[] = {
    {CV_8U, 1.0, 256.0, 1.0 / 256.0},
    {CV_8S, 1.0, 256.0, 1.0 / 256.0},
    {CV_16U, 1.0 / 256.0, 1.0, 1.0 / 65536.0},
    {CV_16S, kUnsupported, kUnsupported, kUnsupported},
    {CV_32S, 1.0 / 65536.0, 1.0 / 256.0, 1.0 / 16777216.0},
    {CV_16F, 256.0, 65536.0, 1.0},
    {CV_32F, 256.0, 65536.0, 1.0},
    {CV_64F, 256.0, 65536.0, 1.0},
};

struct ChannelConversion {
  int channels;
  int code;
};

constexpr ChannelConversion kChannelConversions[] = {
    {1, cv::COLOR_GRAY2RGBA},
    {3, cv::COLOR_BGR2RGBA},
    {4, cv::COLOR_BGRA2RGBA},
};

// The element type every texel channel is stored in, so the texture gets data of its own format.
int target_type(TextureDesc::PixelFormat format) {
  switch (format) {
    case TextureDesc::rgba8uint: return CV_8UC4;
    case TextureDesc::rgba16uint: return CV_16UC4;
    // The signed type has the same four bytes per channel, and non-negative values have the same
    // bits in both.
    case TextureDesc::rgba32uint: return CV_32SC4;
    case TextureDesc::rgba16float: return CV_16FC4;
    case TextureDesc::rgba32float: return CV_32FC4;
  }
  return CV_32FC4;
}

double scale_for(const DepthScale& scale, TextureDesc::PixelFormat format) {
  switch (format) {
    case TextureDesc::rgba8uint: return scale.to_8bit;
    // 32-bit unsigned texels keep the 16-bit range: the integer formats share one scale of values.
    case TextureDesc::rgba16uint:
    case TextureDesc::rgba32uint: return scale.to_16bit;
    default: return scale.to_float;
  }
}

Error decode_to(const std::vector<std::uint8_t>& image, TextureDesc::PixelFormat format, cv::Mat& out) {
  try {
    cv::Mat decoded = cv::imdecode(image, cv::IMREAD_UNCHANGED);
    // Stays null for a depth the table does not list, which is then refused like an explicit 0.
    const DepthScale* scale = nullptr;
    for (const auto& entry : kDepthScales) {
      if (entry.depth == decoded.depth()) scale = &entry;
    }
    const double factor = scale ? scale_for(*scale, format) : kUnsupported;
    if (!decoded.empty() && factor == kUnsupported) {
      return Error(kNotSupportedFormat, "Image pixel depth is not supported");
    }
    int code = -1;
    for (const auto& entry : kChannelConversions) {
      if (entry.channels == decoded.channels()) code = entry.code;
    }
    if (!decoded.empty() && code < 0) return Error(kNotSupportedFormat, "Image channels depth is not supported");
    // An undecodable stream leaves an empty image, which the conversions reject with the
    // decoder library's own text.
    cv::Mat rgba;
    // The colour conversion comes before the scaling, so an alpha added here starts at the source
    // depth's full value and is scaled with the colours.
    cv::cvtColor(decoded, rgba, code < 0 ? cv::COLOR_BGRA2RGBA : code);
    // Half floats have no direct scaled conversion from integers: scale in float first.
    if (target_type(format) == CV_16FC4) {
      cv::Mat scaled;
      rgba.convertTo(scaled, CV_32FC4, factor);
      scaled.convertTo(out, CV_16FC4);
    } else {
      // convertTo rounds and saturates for integer targets: a float 1.0 times 256 is stored as 255
      // in 8 bits.
      rgba.convertTo(out, target_type(format), factor);
    }
    return {};
  } catch (const std::exception& e) {
    return exception_error(e);
  }
}

}  // namespace

TextureIO::~TextureIO() = default;

TextureInput::TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

TextureInput::~TextureInput() = default;

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const { return impl_->texture; }
// Returns the slot itself, so a caller can replace or reset the texture through it.
std::shared_ptr<TextureHolder>& TextureInput::get_texture() { return impl_->texture; }
TextureDesc::PixelFormat TextureInput::get_pixel_format() const { return impl_->pixel_format; }
const void* TextureInput::get_command_queue() const { return impl_->get_command_queue(); }

Error TextureInput::load(const std::uint8_t* data, std::size_t length) {
  return load(std::vector<std::uint8_t>(data, data + length));
}

Error TextureInput::load(const std::vector<std::uint8_t>& image) {
  cv::Mat pixels;
  if (Error e = decode_to(image, impl_->pixel_format, pixels); e) return e;
  // pixels has to live until this call returns, since a bare pointer is passed. A picture one row
  // high becomes a 1D texture, as type_for() goes by the height.
  return load(static_cast<const void*>(pixels.data), static_cast<std::size_t>(pixels.cols),
              static_cast<std::size_t>(pixels.rows), 1);
}

Error TextureInput::decode(const std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& pixels,
                           std::size_t& width, std::size_t& height, std::size_t& channels) {
  return decode_image(image, impl_->pixel_format, pixels, width, height, channels);
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& image, TextureDesc::PixelFormat pixel_format,
                                 std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                                 std::size_t& channels) {
  // Cleared first, so a failed decode leaves empty pixels and zero sizes, not those of an earlier
  // call.
  pixels.clear();
  width = height = channels = 0;
  cv::Mat converted;
  if (Error e = decode_to(image, pixel_format, converted); e) return e;
  // A 640 x 480 image in rgba16float gives 307200 * 8 = 2457600 bytes. The rows must lie without
  // gaps for one flat copy, so a Mat that is not continuous is cloned first.
  const std::size_t bytes = converted.total() * converted.elemSize();
  const cv::Mat continuous = converted.isContinuous() ? converted : converted.clone();
  pixels.assign(continuous.data, continuous.data + bytes);
  width = static_cast<std::size_t>(converted.cols);
  height = static_cast<std::size_t>(converted.rows);
  channels = static_cast<std::size_t>(converted.channels());
  return {};
}

// Paths and cubes have no loader in this class; these overloads answer with kNotSupportedFormat
// and leave the texture alone.
Error TextureInput::load(const std::string&) { return Error(kNotSupportedFormat, ""); }
Error TextureInput::load_cube(const void*, std::size_t) { return Error(kNotSupportedFormat, ""); }
Error TextureInput::load_cube(const std::vector<float>&, std::size_t) { return Error(kNotSupportedFormat, ""); }

Error TextureInput::load(const void* data, std::size_t width, std::size_t height) {
  return load(data, width, height, 1);
}

// The data is not converted, so it must already hold width * height * depth texels in the object's
// pixel format.
Error TextureInput::load(const void* data, std::size_t width, std::size_t height, std::size_t depth) {
  return make_texture(data, width, height, depth, TextureDesc::type_for(width, height, depth));
}

Error TextureInput::load(const std::vector<std::uint8_t>& data, std::size_t width, std::size_t height) {
  return make_texture(data.data(), width, height, 1, TextureDesc::type_for(width, height, 1));
}

Error TextureInput::load(const std::vector<float>& data, std::size_t width, std::size_t height) {
  return load(data, width, height, 1);
}

Error TextureInput::load(const std::vector<float>& data, std::size_t width, std::size_t height, std::size_t depth) {
  return load(static_cast<const void*>(data.data()), width, height, depth);
}

Error TextureInput::make_texture(const void* data, std::size_t width, std::size_t height, std::size_t depth,
                                 TextureDesc::Type type) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.pixel_format = impl_->pixel_format;
  desc.type = type;
  std::shared_ptr<TextureHolder> texture;
  try {
    texture = TextureHolder::Make(impl_->get_command_queue(), desc, data, false);
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  // Set even when Make returns null, which drops the earlier texture; an exception returns above
  // and keeps it.
  impl_->texture = texture;
  if (!texture) return Error(kNotSupportedFormat, "Texture could not be created from the image");
  return {};
}

}  // namespace lumivane
