#pragma once
// The CUDA texture: a wrapper (array, surface and texture object) on the device of a command
// queue, in the storage its pixel format and the device call for.

#include <memory>

#include "Context.hpp"
#include "TextureWrappers.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane::cuda {

/// Bytes of one texel as the array stores it and as the host form holds it: half-stored
/// rgba16float counts 8, every other float or 32-bit format 16.
std::size_t texel_bytes(TextureDesc::PixelFormat format, bool half_storage) noexcept;
/// rgba16float is stored as half floats only in 2-D and 3-D textures of half-capable devices.
bool stores_half(const TextureDesc& desc, bool half_allowed) noexcept;

class TextureHolder final : public lumivane::TextureHolder, public Context {
 public:
  /// Throws texture::memory_exception with the device's memory figures when the texture cannot
  /// be made.
  TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
  ~TextureHolder() override;

  const void* get_command_queue() const override { return get_cu_command_queue(); }
  const void* get_memory() const override { return mem_.get(); }
  void* get_memory() override { return mem_.get(); }
  Error get_contents(void* buffer, std::size_t length) override;
  using lumivane::TextureHolder::get_contents;
  Error copy_to_device(void* buffer) override;
  Error copy_from_device(const void* buffer) override;
  std::size_t get_length() const override;
  TextureDesc get_desc() const override { return desc_; }


 private:
  void make_wrapper();
  void upload(const void* from_memory, bool is_device_buffer);
  Error copy_out(void* buffer, bool to_device);

  TextureDesc desc_;
  bool half_ = false;
  std::unique_ptr<nvcc::texture> mem_;
};

}  // namespace lumivane::cuda
