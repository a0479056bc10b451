#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/command_encoder.hpp"

namespace lumivane::opencl {

/// The bytes an OpenCL kernel receives for each vector and matrix kind: 3-component vectors take
/// the room of 4-component ones, matrices are packed in storage order without padding.
std::vector<std::uint8_t> pack(const gpu::Bool4& value);
std::vector<std::uint8_t> pack(const gpu::Bool3& value);
std::vector<std::uint8_t> pack(const gpu::Bool2& value);
std::vector<std::uint8_t> pack(const gpu::Int4& value);
std::vector<std::uint8_t> pack(const gpu::Int3& value);
std::vector<std::uint8_t> pack(const gpu::Int2& value);
std::vector<std::uint8_t> pack(const gpu::UInt4& value);
std::vector<std::uint8_t> pack(const gpu::UInt3& value);
std::vector<std::uint8_t> pack(const gpu::UInt2& value);
std::vector<std::uint8_t> pack(const gpu::Float4& value);
std::vector<std::uint8_t> pack(const gpu::Float3& value);
std::vector<std::uint8_t> pack(const gpu::Float2& value);
std::vector<std::uint8_t> pack(const gpu::Matrix4& value);
std::vector<std::uint8_t> pack(const gpu::Matrix3& value);
std::vector<std::uint8_t> pack(const gpu::Matrix2& value);

/// The most private memory one work group of a launch may need: a kernel's private memory per work
/// item times the work-group size. PoCL's CPU device reserves that much for every worker thread.
inline constexpr std::size_t kWorkGroupPrivateMemory = std::size_t{1} << 20;

/// The argument encoder of one launch. Bindings are recorded, not set: `apply` sets them all on
/// the kernel right before the enqueue, under the launch mutex, so a binding callback may itself
/// look kernels up or launch (a set-up that builds a LUT texture does) without holding the mutex.
/// Every argument the kernel declares must be bound, so a launch never runs with arguments left
/// over from an earlier launch of the same cl_kernel; bound textures and buffers are held until
/// the launch has been enqueued.
class CommandEncoder final : public lumivane::CommandEncoder {
 public:
  CommandEncoder(cl_kernel kernel, cl_uint argument_count, cl_device_id device, const std::string& kernel_name);

  /// The kernel's work-group size, held to the largest power of two whose work group needs no more
  /// than kWorkGroupPrivateMemory.
  std::size_t get_block_max_size() const override;

  void set(const gpu::Bool4& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Bool3& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Bool2& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Int4& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Int3& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Int2& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::UInt4& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::UInt3& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::UInt2& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Matrix4& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Matrix3& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Matrix2& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Float4& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Float3& value, int index) override { set_packed(pack(value), index); }
  void set(const gpu::Float2& value, int index) override { set_packed(pack(value), index); }
  /// OpenCL kernels take flags as 32-bit unsigned integers.
  void set(bool value, int index) override;
  using lumivane::CommandEncoder::set;

  void set_bytes(const void* data, std::size_t size, int index) override;
  void set(const std::shared_ptr<MemoryHolder>& memory, int index) override;
  void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

  /// Sets every recorded argument on the kernel; throws unless every argument the kernel declares
  /// was bound on this encoder. The caller holds the launch mutex.
  void apply() const;
  /// Throws when one image is bound to an argument the kernel reads and to one it writes (the
  /// arguments' access qualifiers, as the program reports them; none known, nothing to check):
  /// OpenCL leaves such a launch undefined.
  void reject_read_write_image(const std::vector<cl_kernel_arg_access_qualifier>& access) const;

 private:
  struct Argument {
    bool bound = false;
    std::vector<std::uint8_t> bytes;
    const char* object_failure = nullptr;  // set for memory and texture arguments
  };

  void set_packed(const std::vector<std::uint8_t>& bytes, int index) { set_bytes(bytes.data(), bytes.size(), index); }
  void set_object(const void* object, const std::shared_ptr<void>& owner, int index, const char* null_kernel,
                  const char* what);
  Argument& slot(int index);

  cl_kernel kernel_;
  cl_uint argument_count_;
  cl_device_id device_;
  std::string kernel_name_;
  std::vector<Argument> arguments_;
  std::vector<std::shared_ptr<void>> keep_alive_;
};

}  // namespace lumivane::opencl
