#pragma once
// Textures made from encoded images (PNG and every format the image decoder reads) or raw texels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumivane/gpu/texture.hpp"
#include "lumivane/platform/error.hpp"

namespace lumivane {

namespace impl {
class TextureInput;
}

/// Texture input and output. Loads return error values; nothing is thrown.
class TextureIO {
 public:
  virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
  virtual std::shared_ptr<TextureHolder>& get_texture() = 0;
  virtual Error load(const std::uint8_t* data, std::size_t length) = 0;
  virtual Error load(const std::vector<std::uint8_t>& image) = 0;
  virtual Error decode(const std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& pixels, std::size_t& width,
                       std::size_t& height, std::size_t& channels) = 0;
  virtual Error load(const std::string& path) = 0;
  virtual Error load_cube(const void* data, std::size_t size) = 0;
  /// Raw texels in host form of the input's pixel format, x fastest.
  virtual Error load(const void* data, std::size_t width, std::size_t height) = 0;
  virtual Error load(const void* data, std::size_t width, std::size_t height, std::size_t depth) = 0;
  virtual Error load_cube(const std::vector<float>& data, std::size_t size) = 0;
  /// Raw bytes in host form, with depth 1.
  virtual Error load(const std::vector<std::uint8_t>& data, std::size_t width, std::size_t height) = 0;
  virtual Error load(const std::vector<float>& data, std::size_t width, std::size_t height) = 0;
  virtual Error load(const std::vector<float>& data, std::size_t width, std::size_t height, std::size_t depth) = 0;
  virtual ~TextureIO();
};

/// Decodes images with the "unchanged" flag and converts them to RGBA in the input's pixel format:
/// 8-bit, 16-bit and 32-bit unsigned for the integer formats, half floats for rgba16float and
/// 32-bit floats for rgba32float. Float targets scale 8-bit values by 1/256 and 16-bit by 1/65536.
class TextureInput : public TextureIO {
 public:
  TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format);

  const std::shared_ptr<TextureHolder>& get_texture() const override;
  std::shared_ptr<TextureHolder>& get_texture() override;
  Error load(const std::uint8_t* data, std::size_t length) override;
  Error load(const std::vector<std::uint8_t>& image) override;
  Error decode(const std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& pixels, std::size_t& width,
               std::size_t& height, std::size_t& channels) override;
  /// Not supported (code 300).
  Error load(const std::string& path) override;
  /// Not supported here (code 300); the cube LUT input implements it.
  Error load_cube(const void* data, std::size_t size) override;
  Error load(const void* data, std::size_t width, std::size_t height) override;
  Error load(const void* data, std::size_t width, std::size_t height, std::size_t depth) override;
  Error load_cube(const std::vector<float>& data, std::size_t size) override;
  Error load(const std::vector<std::uint8_t>& data, std::size_t width, std::size_t height) override;
  Error load(const std::vector<float>& data, std::size_t width, std::size_t height) override;
  Error load(const std::vector<float>& data, std::size_t width, std::size_t height, std::size_t depth) override;
  ~TextureInput() override;

  static Error decode_image(const std::vector<std::uint8_t>& image, TextureDesc::PixelFormat pixel_format,
                            std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                            std::size_t& channels);

  TextureDesc::PixelFormat get_pixel_format() const;
  const void* get_command_queue() const;

 protected:
  /// Makes the texture with an explicit type instead of the dimension rule.
  Error make_texture(const void* data, std::size_t width, std::size_t height, std::size_t depth,
                     TextureDesc::Type type);

 private:
  std::shared_ptr<impl::TextureInput> impl_;
};

}  // namespace lumivane
