/*
 * Each wrapper template hands its size, texel type and storage choice to detail::create_objects in
 * its constructor, keeps the three handles that come back and gives them to
 * detail::release_objects in its destructor. Host code works through the abstract base and picks
 * the dimension and texel type once, when it names the template. One wrapper owns one set of
 * handles, so copying is deleted. Member order is part of the kernel interface: a field moved,
 * added or resized changes the bytes a kernel reads, and the checks at the end then stop the
 * build.
 */
#pragma once
// The host-side texture wrappers: a CUDA array with a surface object for kernel writes and a
// texture object for filtered reads. A wrapper object's bytes are the kernel parameter of a
// texture argument, so every field below sits at the offset the kernel module's records
// (module/texture_records.h) expect; the static checks at the end hold the two together.

#include <cuda_runtime_api.h>
#include <vector_types.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "lumivane/gpu/texture.hpp"

namespace lumivane::nvcc {

// The virtual functions place a table pointer at offset 0, so the first member of a derived
// wrapper starts at 8. A data member added here would push those fields away from the offsets the
// kernels read.
class texture {
 public:
  // A borrowed handle: the wrapper's destructor releases the array, so the handle must not be used
  // after the wrapper is gone.
  virtual cudaArray_t get_contents() const = 0;
  virtual const std::string& name() const = 0;
  /// 0 for 1-D, 1 for 2-D, 2 for 3-D wrappers.
  virtual int get_type() const = 0;
  // Worked out from the template arguments, so it tells half from full float storage for 3-D
  // wrappers too, where is_half() does not.
  virtual TextureDesc::PixelFormat pixel_format() const = 0;
  virtual std::size_t get_width() const = 0;
  virtual std::size_t get_height() const = 0;
  virtual std::size_t get_depth() const = 0;
  virtual bool is_half() const = 0;
  // Owners hold wrappers by base pointer; without a virtual destructor the derived one would not
  // run and the handles would leak.
  virtual ~texture() = default;
};

namespace detail {

// Size settles the 4-byte and 8-byte texels. uint4 and float4 are both 16 bytes, so they are told
// apart by type, and half counts only on the last branch: float4 with half set gives rgba16float,
// while ushort4 gives rgba16uint whatever the flag says.
template <typename T>
constexpr TextureDesc::PixelFormat format_of(bool half) {
  if constexpr (sizeof(T) == 4)
    return TextureDesc::rgba8uint;
  else if constexpr (sizeof(T) == 8)
    return TextureDesc::rgba16uint;
  else if constexpr (std::is_same_v<T, uint4>)
    return TextureDesc::rgba32uint;
  else
    return half ? TextureDesc::rgba16float : TextureDesc::rgba32float;
}

/// The objects of one array. Creation failures release whatever was made and throw the CUDA
/// report with the call text of the failing step.
struct Objects {
  // Plain handles with no destructor: whoever receives the struct has to pass them to
  // release_objects.
  cudaArray_t array = nullptr;
  cudaSurfaceObject_t surface = 0;
  cudaTextureObject_t texture = 0;
};
// element_size is the size of the host texel type. A half texture still passes 16 here, and the
// half flag is what separates it from 32-bit float storage.
cudaChannelFormatDesc channel_format(std::size_t element_size, bool is_float, bool half);
/// dimensions: 1, 2 or 3; height and depth are ignored below them.
Objects create_objects(int dimensions, std::size_t width, std::size_t height, std::size_t depth,
                       const cudaChannelFormatDesc& format, bool linear_filter, bool normalized, bool half);
/// Never throws: a failure while releasing is of no use to anyone.
void release_objects(cudaTextureObject_t texture, cudaSurfaceObject_t surface, cudaArray_t array) noexcept;

}  // namespace detail

// Hardware linear filtering needs float channels; half and integer textures sample by point and
// the kernels filter them themselves.
template <typename T>
constexpr bool kFloatElement = std::is_same_v<T, float4>;

// A 1-D texture has no half variant and is never filtered by the hardware: both flags go to
// create_objects as false, even for float4.
template <typename T>
class texture1d final : public texture {
 public:
  // If create_objects throws, the object was never completed and its destructor does not run, so
  // the release of partly made handles has to happen inside create_objects.
  texture1d(std::size_t width, bool normalized) : width_(width), normalized_(normalized) {
    const auto made = detail::create_objects(1, width, 1, 1, detail::channel_format(sizeof(T), kFloatElement<T>, false),
                                             false, normalized, false);
    texture_ = made.texture;
    surface_ = made.surface;
    mem_ = made.array;
  }
  ~texture1d() override { detail::release_objects(texture_, surface_, mem_); }
  // A copy would hold the same three handles and release them a second time.
  texture1d(const texture1d&) = delete;
  texture1d& operator=(const texture1d&) = delete;

  cudaArray_t get_contents() const override { return mem_; }
  const std::string& name() const override { return name_; }
  int get_type() const override { return 0; }
  TextureDesc::PixelFormat pixel_format() const override { return detail::format_of<T>(false); }
  std::size_t get_width() const override { return width_; }
  std::size_t get_height() const override { return 1; }
  std::size_t get_depth() const override { return 1; }
  bool is_half() const override { return false; }

  // The fields are public so that the layout checks outside the class can name them. Their order
  // is fixed by the kernel record.
  cudaTextureObject_t texture_ = 0;
  cudaSurfaceObject_t surface_ = 0;
  std::size_t width_ = 0;
  // One byte at offset 32; seven bytes of padding follow so that mem_ lands on 40.
  bool normalized_ = true;
  cudaArray_t mem_ = nullptr;
  // Its 32 bytes end the object at 48 + 32 = 80, which ties the layout to a standard library whose
  // std::string has that size.
  std::string name_;
};

template <typename T, bool Half = false>
class texture2d final : public texture {
  // format_of ignores the flag for integer texels, so without this check half_ could say one thing
  // and pixel_format() another.
  static_assert(!Half || std::is_same_v<T, float4>, "only float textures are stored as half floats");

 public:
  texture2d(std::size_t width, std::size_t height, bool normalized)
      : width_(width), height_(height), normalized_(normalized) {
    const auto made =
        detail::create_objects(2, width, height, 1, detail::channel_format(sizeof(T), kFloatElement<T>, Half),
                               kFloatElement<T> && !Half, normalized, Half);
    texture_normalized_ = made.texture;
    surface_ = made.surface;
    mem_ = made.array;
  }
  ~texture2d() override { detail::release_objects(texture_normalized_, surface_, mem_); }
  texture2d(const texture2d&) = delete;
  texture2d& operator=(const texture2d&) = delete;

  cudaArray_t get_contents() const override { return mem_; }
  const std::string& name() const override { return name_; }
  int get_type() const override { return 1; }
  TextureDesc::PixelFormat pixel_format() const override { return detail::format_of<T>(Half); }
  std::size_t get_width() const override { return width_; }
  std::size_t get_height() const override { return height_; }
  std::size_t get_depth() const override { return 1; }
  bool is_half() const override { return half_; }

  cudaTextureObject_t texture_normalized_ = 0;
  cudaSurfaceObject_t surface_ = 0;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  bool normalized_ = true;
  // Shares an 8-byte slot with normalized_: the two flags sit at 40 and 41, and six bytes of
  // padding lead to element_size_ at 48.
  bool half_ = Half;
  // The size of T, not of the stored texel: 16 for float4 even when Half makes the array hold 8
  // bytes per texel.
  std::size_t element_size_ = sizeof(T);
  cudaArray_t mem_ = nullptr;
  std::string name_;
};

// Same scheme as the 2-D wrapper with depth_ put in before the flags, which moves what follows by
// 8: normalized_ goes from 40 to 48, name_ from 64 to 72 and the whole object from 96 to 104
// bytes.
template <typename T, bool Half = false>
class texture3d final : public texture {
  static_assert(!Half || std::is_same_v<T, float4>, "only float textures are stored as half floats");

 public:
  texture3d(std::size_t width, std::size_t height, std::size_t depth, bool normalized)
      : width_(width), height_(height), depth_(depth), normalized_(normalized) {
    const auto made =
        detail::create_objects(3, width, height, depth, detail::channel_format(sizeof(T), kFloatElement<T>, Half),
                               kFloatElement<T> && !Half, normalized, Half);
    texture_ = made.texture;
    surface_ = made.surface;
    mem_ = made.array;
  }
  ~texture3d() override { detail::release_objects(texture_, surface_, mem_); }
  texture3d(const texture3d&) = delete;
  texture3d& operator=(const texture3d&) = delete;

  cudaArray_t get_contents() const override { return mem_; }
  const std::string& name() const override { return name_; }
  int get_type() const override { return 2; }
  TextureDesc::PixelFormat pixel_format() const override { return detail::format_of<T>(Half); }
  std::size_t get_width() const override { return width_; }
  std::size_t get_height() const override { return height_; }
  std::size_t get_depth() const override { return depth_; }
  // Only the 2-D wrappers answer for their storage here; the 3-D flag travels to the kernels.
  bool is_half() const override { return false; }

  cudaTextureObject_t texture_ = 0;
  cudaSurfaceObject_t surface_ = 0;
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::size_t depth_ = 0;
  bool normalized_ = true;
  bool half_ = Half;
  std::size_t element_size_ = sizeof(T);
  cudaArray_t mem_ = nullptr;
  std::string name_;
};

// ---- Layout of the kernel parameter -------------------------------------------------------------
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <typename T>
constexpr bool check_layout_1d() {
  using W = texture1d<T>;
  // The kernel record LMVN_CudaTexture1d is checked against the same numbers on its own side, so a
  // layout change means editing both structs and both sets of checks.
  static_assert(sizeof(W) == 80);
  static_assert(offsetof(W, texture_) == 8 && offsetof(W, surface_) == 16 && offsetof(W, width_) == 24);
  static_assert(offsetof(W, normalized_) == 32 && offsetof(W, mem_) == 40 && offsetof(W, name_) == 48);
  // The value only lets the call stand inside a static_assert; a wrong offset already fails when
  // the template is instantiated.
  return true;
}
template <typename T, bool Half>
constexpr bool check_layout_2d() {
  using W = texture2d<T, Half>;
  static_assert(sizeof(W) == 96);
  static_assert(offsetof(W, texture_normalized_) == 8 && offsetof(W, surface_) == 16 && offsetof(W, width_) == 24);
  static_assert(offsetof(W, height_) == 32 && offsetof(W, normalized_) == 40 && offsetof(W, half_) == 41);
  static_assert(offsetof(W, element_size_) == 48 && offsetof(W, mem_) == 56 && offsetof(W, name_) == 64);
  return true;
}
template <typename T, bool Half>
constexpr bool check_layout_3d() {
  using W = texture3d<T, Half>;
  static_assert(sizeof(W) == 104);
  static_assert(offsetof(W, texture_) == 8 && offsetof(W, surface_) == 16 && offsetof(W, width_) == 24);
  static_assert(offsetof(W, height_) == 32 && offsetof(W, depth_) == 40 && offsetof(W, normalized_) == 48);
  static_assert(offsetof(W, half_) == 49 && offsetof(W, element_size_) == 56 && offsetof(W, mem_) == 64);
  static_assert(offsetof(W, name_) == 72);
  return true;
}
#pragma GCC diagnostic pop
// A template's checks run only for the types it is instantiated with, so a new texel type has to
// be added to these lists to be covered.
static_assert(check_layout_1d<float4>() && check_layout_1d<uint4>() && check_layout_1d<ushort4>() &&
              check_layout_1d<uchar4>());
static_assert(check_layout_2d<float4, false>() && check_layout_2d<float4, true>() && check_layout_2d<uint4, false>() &&
              check_layout_2d<ushort4, false>() && check_layout_2d<uchar4, false>());
static_assert(check_layout_3d<float4, false>() && check_layout_3d<float4, true>() && check_layout_3d<uint4, false>() &&
              check_layout_3d<ushort4, false>() && check_layout_3d<uchar4, false>());

}  // namespace lumivane::nvcc
