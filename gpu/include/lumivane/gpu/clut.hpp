#pragma once
// Colour look-up tables on the GPU: the LUT interface, the identity LUTs and the input LUTs.
//
// Node i of an N-node LUT holds the output for the input i/(N-1) (for a square image: red and
// green along a tile, blue across tiles, each over n-1 steps); kernels read a colour c at the
// texel centre (c*(N-1)+0.5)/N, so an identity LUT of any size is the identity.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/image_header.hpp"
#include "lumivane/gpu/texture_input.hpp"

namespace lumivane {

class CLut {
 public:
  enum Type : std::int32_t {
    lut_1d = 0,
    lut_2d = 1,
    lut_3d = 2,
    lut_hald = 3,
  };
  struct Options {
    std::size_t lut_size = 0;
    TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32float;
  };

  /// The most entries per axis of a cube (2-D or 3-D) LUT. Profiles carry 64 (a 512 x 512
  /// image) and the finest LUTs in use 128; a 256-entry cube takes 256 MiB as 3-D float texels,
  /// and each doubling eight times that, so a LUT image that claims more is refused.
  static constexpr std::size_t kMaxCubeSize = 256;

  virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
  virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
  virtual std::size_t get_lut_size() const = 0;
  virtual Type get_lut_type() const = 0;
  /// The texture's channels; 0 without a texture.
  virtual std::size_t get_channels() const;
  virtual ~CLut();
};

inline constexpr gpu::KernelSignature kMake1DLutSignature{"kernel_make1DLut", {
    {"__write_only image1d_t", "output"},
    {"float2", "compression"},
}};

/// Three identity curves in a 1-D texture of `lut_size` texels: texel i holds i/(N-1).
class CLut1DIdentity : public Function, public CLut {
 public:
  CLut1DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});
  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_1d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t lut_size_;
};

inline constexpr gpu::KernelSignature kMake2DLutSignature{"kernel_make2DLut", {
    {"__write_only image2d_t", "output"},
    {"float2", "compression"},
    {"uint", "clevel"},
}};

/// A square identity image of c^3 x c^3 texels with c = floor(sqrt(lut_size)).
class CLut2DIdentity : public Function, public CLut {
 public:
  CLut2DIdentity(const void* command_queue, Options options, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});
  CLut2DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});
  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_2d; }
  std::size_t get_cube_level() const { return clevel_; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t clevel_;
  std::size_t lut_size_;
};

inline constexpr gpu::KernelSignature kMake3DLutSignature{"kernel_make3DLut", {
    {"__write_only image3d_t", "output"},
    {"float2", "compression"},
}};

/// An N x N x N identity cube: texel (i, j, k) holds (i, j, k)/(N-1).
class CLut3DIdentity : public Function, public CLut {
 public:
  CLut3DIdentity(const void* command_queue, Options options, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});
  CLut3DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});
  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_3d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t lut_size_;
};

/// A LUT read from a square LUT image (the form profiles store); its size is the square of the
/// nearest integer to the cube root of the image width. An image whose size would exceed
/// kMaxCubeSize is refused with 300 and leaves the input as it was; an encoded image is refused so
/// by the size its header declares, before it is decoded.
class CLutSquareInput : public CLut, public TextureInput {
 public:
  explicit CLutSquareInput(const void* command_queue);
  const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
  std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_2d; }

  using TextureInput::load;
  Error load(const std::uint8_t* data, std::size_t length) override;
  Error load(const std::vector<std::uint8_t>& image) override;
  Error load(const void* data, std::size_t width, std::size_t height) override;
  Error load(const void* data, std::size_t width, std::size_t height, std::size_t depth) override;
  Error load(const std::vector<float>& data, std::size_t width, std::size_t height) override;
  Error load(const std::vector<float>& data, std::size_t width, std::size_t height, std::size_t depth) override;

  /// Square of the nearest integer to width^(1/3): 512 gives 64, 64 gives 16.
  static std::size_t size_for_width(std::size_t width);
  /// The size an encoded LUT image's header declares; 300 when either side would hold more than
  /// kMaxCubeSize entries, and the header reader's error for bytes whose size it cannot read.
  static expected<ImageExtent> read_image_extent(std::span<const std::uint8_t> image);
  /// Whether an image of this size holds a LUT in the square layout: c^3 x c^3 pixels for a cube
  /// level c of at least 2, whose c^2 entries per axis are within kMaxCubeSize.
  static bool is_square_layout(const ImageExtent& extent);

 private:
  Error update_size(Error result);
  std::size_t lut_size_ = 0;
};

/// A 3-D LUT uploaded from size^3 RGBA float entries, red fastest; size 1 is a 1x1x1 cube. A size
/// beyond kMaxCubeSize is refused with 300.
class CLutCubeInput : public CLut, public TextureInput {
 public:
  explicit CLutCubeInput(const void* command_queue);
  const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
  std::shared_ptr<TextureHolder>& get_texture() override { return TextureInput::get_texture(); }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_3d; }

  Error load_cube(const void* data, std::size_t size) override;
  Error load_cube(const std::vector<float>& data, std::size_t size) override;

 private:
  std::size_t lut_size_ = 0;
};

}  // namespace lumivane
