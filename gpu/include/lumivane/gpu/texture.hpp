#pragma once
// GPU images: the description every texture is made from and the back-end-neutral holder.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/kernel_signature.hpp"
#include "lumivane/platform/error.hpp"

namespace lumivane {

struct TextureDesc {
  enum PixelFormat : std::int32_t {
    rgba16float = 0,
    rgba32float = 1,
    rgba8uint = 2,
    rgba16uint = 3,
    rgba32uint = 4,
  };
  enum Type : std::int32_t {
    i1d = 0,
    i2d = 1,
    i3d = 2,
  };
  /// Access bits of `mem_flags`; back ends that know access modes map the low three bits.
  enum MemFlags : std::uint32_t {
    read_write = 1,
    write_only = 2,
    read_only = 4,
    temporary = 8,
  };

  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t depth = 1;
  std::size_t channels = 4;
  PixelFormat pixel_format = rgba32float;
  Type type = i2d;
  std::uint32_t mem_flags = read_write;
  std::string label;

  /// The dimension rule: depth >= 2 is 3-D, else a height other than 1 is 2-D, else 1-D.
  static Type type_for(std::size_t width, std::size_t height, std::size_t depth) noexcept;

  /// Bytes of one channel in host form for the format (half floats are stored as half floats).
  static std::size_t channel_size(PixelFormat format) noexcept;

  /// `TextureHolder::Make` with this description, not from a device buffer.
  std::shared_ptr<class TextureHolder> make(const void* command_queue, const void* from_memory = nullptr) const;

  /// The label takes no part in equality.
  friend bool operator==(const TextureDesc& a, const TextureDesc& b) noexcept {
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.channels == b.channels &&
           a.pixel_format == b.pixel_format && a.type == b.type && a.mem_flags == b.mem_flags;
  }
};

namespace texture {
/// The one failure `TextureHolder::Make` lets out.
class memory_exception : public std::exception {
 public:
  explicit memory_exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
}  // namespace texture

/// Bit 0 mirrors along x, bit 1 along y.
enum class FlipMode : std::int32_t {
  none = 0,
  horizontal = 1,
  vertical = 2,
  both = 3,
};

enum class Rotate90Mode : std::int32_t {
  none = 0,
  up = 1,
  down = 2,
};

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
 public:
  virtual ~TextureHolder();

  virtual const void* get_command_queue() const = 0;
  /// The back end's image object (OpenCL: the cl_mem image; CUDA: the texture wrapper).
  virtual const void* get_memory() const = 0;
  virtual void* get_memory() = 0;
  /// Copies the whole texture in host form into `buffer` of `length` bytes (blocking).
  virtual Error get_contents(void* buffer, std::size_t length) = 0;
  /// Resizes the vector to `get_length` bytes and reads into it.
  virtual Error get_contents(std::vector<float>& buffer);
  /// Copies the whole texture into device memory of the same device (queued).
  virtual Error copy_to_device(void* buffer) = 0;
  /// Fills the whole texture from device memory of the same device (queued): a buffer of tight
  /// rows, or (OpenCL) an image of the texture's size.
  virtual Error copy_from_device(const void* buffer) = 0;
  virtual std::size_t get_width() const;
  virtual std::size_t get_height() const;
  virtual std::size_t get_depth() const;
  virtual std::size_t get_channels() const;
  /// width x height x depth x channels x bytes per channel in host form.
  virtual std::size_t get_length() const;
  virtual TextureDesc::PixelFormat get_pixel_format() const;
  virtual TextureDesc::Type get_type() const;
  virtual TextureDesc get_desc() const = 0;

  /// Makes the linked back end's texture; every failure comes out as `texture::memory_exception`.
  static std::shared_ptr<TextureHolder> Make(const void* command_queue, const TextureDesc& desc,
                                             const void* from_memory = nullptr, bool is_device_buffer = false);

  /// New texture of the source without floor(W*left)+floor(W*right) columns and
  /// floor(H*top)+floor(H*bottom) rows; empty when nothing is left.
  static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                             float top, float bottom, TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                             float top, float bottom);
  static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                             TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode);
  static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                 TextureDesc::PixelFormat pixel_format);
  static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode);
};

inline constexpr gpu::KernelSignature kCropSignature{"kernel_crop", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"int", "origin_left"},
    {"int", "origin_top"},
}};

inline constexpr gpu::KernelSignature kFlipSignature{"kernel_flip", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"LMVN_BOOL", "horizon"},
    {"LMVN_BOOL", "vertical"},
}};

inline constexpr gpu::KernelSignature kRotate90Signature{"kernel_rotate90", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"int", "up"},
}};

}  // namespace lumivane
