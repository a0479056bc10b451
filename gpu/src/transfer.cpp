/*
 * Moves RGBA float pixels between a caller's buffer, on the host or on the device, and a texture.
 * Rgba2Texture uploads in set(), which its constructor calls and which can be called again for a
 * new frame; RgbaFromTexture does its whole download in the constructor. Both run a kernel when it
 * is a custom one or half is set, and host uploads run it in any case; what remains is copied
 * directly. Failed copies are thrown as std::runtime_error.
 */
#include "lumivane/gpu/transfer.hpp"

#include <stdexcept>

#include "lumivane/gpu/frame_pool.hpp"
#include "lumivane/gpu/memory.hpp"

namespace lumivane {

namespace {
// The staging buffers hold 32-bit floats even when half is set, as half concerns the texture
// alone: 1920 x 1080 pixels take 33177600 bytes.
constexpr std::size_t kRgbaFloatBytes = 4 * sizeof(float);

CommandEncoder::Size size_of(const TextureHolder& texture) {
  return {texture.get_width(), texture.get_height(), texture.get_depth()};
}
}  // namespace

Rgba2Texture::Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width, std::size_t height,
                           bool is_device_buffer, bool half, const std::string& kernel_name,
                           bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      half_(half),
      custom_kernel_(kernel_name != kBufferToTextureKernel) {
  set(buffer, width, height, is_device_buffer);
}

void Rgba2Texture::set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer) {
  width_ = width;
  height_ = height;
  is_device_buffer_ = is_device_buffer;
  // A null buffer records the size and leaves the former texture in place.
  if (!buffer) return;

  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = half_ ? TextureDesc::rgba16float : TextureDesc::rgba32float;
  desc.type = TextureDesc::i2d;
  const void* queue = get_command_queue();

  // The texture and the staging buffer are the frame pool's: each frame rewrites them whole.
  auto& pool = FramePool::instance();
  auto texture = pool.texture(queue, desc);
  // A direct copy converts nothing, so it is used just where the texture is full float and no
  // custom kernel has work to do.
  if (!custom_kernel_ && !half_ && is_device_buffer) {
    if (const Error error = texture->copy_from_device(buffer)) throw std::runtime_error(error.message());
    texture_ = std::move(texture);
    return;
  }
  std::shared_ptr<MemoryHolder> pixels;
  if (is_device_buffer) {
    pixels = MemoryHolder::Make(queue, const_cast<float*>(buffer));
  } else {
    const std::size_t length = width * height * kRgbaFloatBytes;
    pixels = pool.buffer(queue, length);
    if (const Error error = pixels->set_contents(buffer, length)) throw std::runtime_error(error.message());
  }
  execute([&](CommandEncoder& encoder) {
    // A custom kernel is bound with this same signature, so it must take the same two arguments.
    gpu::bind(encoder, kBufferToTextureSignature, {{"buffer", pixels}, {"destination", texture}});
    return size_of(*texture);
  });
  // Assigned last, so a throw above leaves the previous texture in place.
  texture_ = std::move(texture);
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const { return texture_; }

RgbaFromTexture::RgbaFromTexture(const void* command_queue, float* buffer,
                                 const std::shared_ptr<TextureHolder>& texture, bool is_device_buffer, bool half,
                                 const std::string& kernel_name, bool wait_until_completed,
                                 const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      is_device_buffer_(is_device_buffer),
      half_(half),
      custom_kernel_(kernel_name != kTextureToBufferKernel) {
  const void* queue = get_command_queue();
  const bool through_kernel = custom_kernel_ || half_;
  auto run_into = [&](const std::shared_ptr<MemoryHolder>& pixels) {
    execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kTextureToBufferSignature, {{"source", texture}, {"buffer", pixels}});
      return size_of(*texture);
    });
  };

  Error error;
  if (is_device_buffer) {
    if (through_kernel) {
      run_into(MemoryHolder::Make(queue, static_cast<void*>(buffer)));
    } else {
      error = texture->copy_to_device(buffer);
    }
  } else if (through_kernel) {
    const std::size_t length = texture->get_width() * texture->get_height() * kRgbaFloatBytes;
    auto pixels = FramePool::instance().buffer(queue, length);
    // The kernel fills the pooled buffer first, and get_contents() then brings the pixels to the
    // caller's memory.
    run_into(pixels);
    error = pixels->get_contents(buffer, length);
  } else {
    // Copies the texture's bytes unconverted, so the buffer must have room for get_length() of
    // them.
    error = texture->get_contents(buffer, texture->get_length());
  }
  // The render relies on the copy having been made, so a failed one must not pass silently.
  if (error) throw std::runtime_error(error.message());
}

}  // namespace lumivane
