/*
 * Presents OpenCL images and buffers as the library's texture and memory holders. Each class joins
 * two bases: the library's holder interface, and Context, which supplies the queue, device and
 * context for the queue passed in. Context takes no reference on that queue, so it has to outlive
 * the holder. get_memory hands out the cl_mem handle as an untyped pointer, which the argument
 * encoder casts back.
 */
#pragma once

#include <CL/cl.h>

#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/texture.hpp"
#include "platforms/opencl/context.hpp"

namespace lumivane::opencl {

/// An OpenCL image on the device of the queue it was made on.
class TextureHolder final : public lumivane::TextureHolder, public Context {
 public:
  TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory, bool is_device_buffer);
  ~TextureHolder() override;

  const void* get_command_queue() const override { return get_queue(); }
  const void* get_memory() const override { return image_; }
  void* get_memory() override { return image_; }
  Error get_contents(void* buffer, std::size_t length) override;
  using lumivane::TextureHolder::get_contents;
  Error copy_to_device(void* buffer) override;
  Error copy_from_device(const void* buffer) override;
  TextureDesc get_desc() const override { return desc_; }

 private:
  TextureDesc desc_;
  cl_mem image_ = nullptr;
  bool owns_memory_ = true;
};

/// An OpenCL buffer, made here or wrapped.
class MemoryHolder final : public lumivane::MemoryHolder, public Context {
 public:
  MemoryHolder(const void* command_queue, const void* buffer, std::size_t length, int flags);
  MemoryHolder(const void* command_queue, void* device_memory);
  ~MemoryHolder() override;

  std::size_t get_length() const override { return length_; }
  const void* get_memory() const override { return buffer_; }
  void* get_memory() override { return buffer_; }
  // Gives the address of the handle, not the handle itself; it points into this object and is
  // invalid once the holder is destroyed.
  const void* get_pointer() const override { return buffer_ ? &buffer_ : nullptr; }
  void* get_pointer() override { return buffer_ ? &buffer_ : nullptr; }
  Error get_contents(void* buffer, std::size_t length) override;
  using lumivane::MemoryHolder::get_contents;
  Error set_contents(const void* buffer, std::size_t length) override;

 private:
  cl_mem buffer_ = nullptr;
  std::size_t length_ = 0;
  bool owns_memory_ = false;
};

}  // namespace lumivane::opencl
