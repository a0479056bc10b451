#pragma once
// The argument encoder of one kernel launch and its launch geometry.

#include <cstddef>
#include <cstdint>
#include <memory>

/// The render state's stream colour space (lumivane/state/stream_space.hpp).
struct LMVN_StreamSpace;

namespace lumivane {

class TextureHolder;
class MemoryHolder;

namespace gpu {
// Plain value types of the vector and matrix arguments. They keep the GPU library free of the
// state model; callers holding the state's math vectors convert through `gpu::to_vector`
// overloads of their own (x, y, z, w in order).
template <typename T, int N>
struct Vector {
  T v[N];
  constexpr T operator[](int i) const { return v[i]; }
};
using Float2 = Vector<float, 2>;
using Float3 = Vector<float, 3>;
using Float4 = Vector<float, 4>;
using Int2 = Vector<std::int32_t, 2>;
using Int3 = Vector<std::int32_t, 3>;
using Int4 = Vector<std::int32_t, 4>;
using UInt2 = Vector<std::uint32_t, 2>;
using UInt3 = Vector<std::uint32_t, 3>;
using UInt4 = Vector<std::uint32_t, 4>;
using Bool2 = Vector<bool, 2>;
using Bool3 = Vector<bool, 3>;
using Bool4 = Vector<bool, 4>;

/// A square float matrix in storage order (column after column).
template <int N>
struct Matrix {
  float m[N * N];
};
using Matrix2 = Matrix<2>;
using Matrix3 = Matrix<3>;
using Matrix4 = Matrix<4>;
}  // namespace gpu

class CommandEncoder {
 public:
  /// The work size of a launch.
  struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  /// The launch geometry derived from a work size.
  struct ComputeSize {
    Size grid;
    Size block;
    std::uint64_t threads_in_grid = 0;
    friend bool operator==(const ComputeSize&, const ComputeSize&) = default;
  };

  /// The base rule for a block maximum `c`: blocks of 16 x c/16, c/16 x 16 or c/32 x 32; the
  /// grid counts work items, a whole number of blocks per axis; the depth passes through.
  /// Block maxima below 16 (never seen on a device of this system) give blocks of c x 1.
  static ComputeSize base_compute_size(std::size_t block_max, std::size_t width, std::size_t height,
                                       std::size_t depth) noexcept;

  virtual std::size_t get_block_max_size() const = 0;
  virtual ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const;
  virtual ComputeSize ask_compute_size(const Size& size) const;
  virtual ComputeSize ask_compute_size(std::size_t width, std::size_t height, std::size_t depth) const;

  /// A stream space: the base passes the 236 bytes of its kernel form (`LMVN_StreamSpaceArgument`,
  /// lumivane/kernels/stream_space.h) to `set_bytes`.
  virtual void set(const LMVN_StreamSpace& value, int index);

  // Vector and matrix kinds: each platform encoder lays them out itself.
  virtual void set(const gpu::Bool4& value, int index) = 0;
  virtual void set(const gpu::Bool3& value, int index) = 0;
  virtual void set(const gpu::Bool2& value, int index) = 0;
  virtual void set(const gpu::Int4& value, int index) = 0;
  virtual void set(const gpu::Int3& value, int index) = 0;
  virtual void set(const gpu::Int2& value, int index) = 0;
  virtual void set(const gpu::UInt4& value, int index) = 0;
  virtual void set(const gpu::UInt3& value, int index) = 0;
  virtual void set(const gpu::UInt2& value, int index) = 0;
  virtual void set(const gpu::Matrix4& value, int index) = 0;
  virtual void set(const gpu::Matrix3& value, int index) = 0;
  virtual void set(const gpu::Matrix2& value, int index) = 0;
  virtual void set(const gpu::Float4& value, int index) = 0;
  virtual void set(const gpu::Float3& value, int index) = 0;
  virtual void set(const gpu::Float2& value, int index) = 0;

  // Scalars: the base passes the value's own bytes to `set_bytes`.
  virtual void set(float value, int index);
  virtual void set(std::uint32_t value, int index);
  virtual void set(std::uint16_t value, int index);
  virtual void set(std::uint8_t value, int index);
  virtual void set(std::int32_t value, int index);
  virtual void set(std::int16_t value, int index);
  virtual void set(std::int8_t value, int index);
  virtual void set(char value, int index);
  virtual void set(bool value, int index);

  /// Binds a copy of `size` bytes; the caller's memory may change or die before the launch.
  virtual void set_bytes(const void* data, std::size_t size, int index) = 0;
  /// Binds a device buffer; the encoder keeps it alive until the launch has been enqueued.
  virtual void set(const std::shared_ptr<MemoryHolder>& memory, int index) = 0;
  /// Binds a texture; the encoder keeps it alive until the launch has been enqueued.
  virtual void set(const std::shared_ptr<TextureHolder>& texture, int index) = 0;

  virtual ~CommandEncoder();
};

}  // namespace lumivane
