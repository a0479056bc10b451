#pragma once
// Moving RGBA 32-bit float frames (4 floats per pixel, rows without gaps) into and out of textures.

#include <cstddef>
#include <memory>
#include <string>

#include "lumivane/gpu/command.hpp"

namespace lumivane {

/// A kernel given in place of the default one takes the same arguments.
inline constexpr gpu::KernelSignature kBufferToTextureSignature{"kernel_buffer_to_texture", {
    {"__global const float*", "buffer"},
    {"__write_only image2d_t", "destination"},
}};
inline constexpr gpu::KernelSignature kTextureToBufferSignature{"kernel_texture_to_buffer", {
    {"__read_only image2d_t", "source"},
    {"__global float*", "buffer"},
}};

inline constexpr const char* kBufferToTextureKernel = kBufferToTextureSignature.name;
inline constexpr const char* kTextureToBufferKernel = kTextureToBufferSignature.name;

/// Uploads a frame held in host or device memory into a new 2-D texture (rgba16float when `half`).
/// A device buffer is a device memory object of the back end (OpenCL: a cl_mem buffer).
class Rgba2Texture : public Function {
 public:
  Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width, std::size_t height,
               bool is_device_buffer, bool half, const std::string& kernel_name = kBufferToTextureKernel,
               bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// Makes a new texture from the buffer, replacing the previous one; a null buffer keeps it.
  void set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer);
  virtual std::shared_ptr<TextureHolder> get_texture() const;

 private:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  bool is_device_buffer_ = false;
  bool half_ = false;
  bool custom_kernel_ = false;
  std::shared_ptr<TextureHolder> texture_;
};

/// Downloads a texture into an RGBA float frame in host or device memory; the work is done by the
/// constructor. Failures of the copy are thrown as `std::runtime_error`.
class RgbaFromTexture : public Function {
 public:
  RgbaFromTexture(const void* command_queue, float* buffer, const std::shared_ptr<TextureHolder>& texture,
                  bool is_device_buffer, bool half, const std::string& kernel_name = kTextureToBufferKernel,
                  bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

 private:
  bool is_device_buffer_ = false;
  bool half_ = false;
  bool custom_kernel_ = false;
};

}  // namespace lumivane
