#pragma once
// Conversions between LUT kinds and sizes, run on the GPU.

#include <cstddef>
#include <memory>
#include <string>

#include "lumivane/gpu/clut.hpp"

namespace lumivane {

// The LUT conversion kernels: an identity LUT of the output's kind read, the output written, the
// source LUT.
inline constexpr gpu::KernelSignature kResample1DLutTo1DLutSignature{"kernel_resample1DLut_to_1DLut", {
    {"__read_only image1d_t", "identity"}, {"__write_only image1d_t", "output"}, {"__read_only image1d_t", "source"},
}};
inline constexpr gpu::KernelSignature kConvert1DLutTo2DLutSignature{"kernel_convert1DLut_to_2DLut", {
    {"__read_only image2d_t", "identity"}, {"__write_only image2d_t", "output"}, {"__read_only image1d_t", "source"},
}};
inline constexpr gpu::KernelSignature kConvert1DLutTo3DLutSignature{"kernel_convert1DLut_to_3DLut", {
    {"__read_only image3d_t", "identity"}, {"__write_only image3d_t", "output"}, {"__read_only image1d_t", "source"},
}};
inline constexpr gpu::KernelSignature kConvert2DLutTo1DLutSignature{"kernel_convert2DLut_to_1DLut", {
    {"__read_only image1d_t", "identity"}, {"__write_only image1d_t", "output"}, {"__read_only image2d_t", "source"},
}};
inline constexpr gpu::KernelSignature kResample2DLutTo2DLutSignature{"kernel_resample2DLut_to_2DLut", {
    {"__read_only image2d_t", "identity"}, {"__write_only image2d_t", "output"}, {"__read_only image2d_t", "source"},
}};
inline constexpr gpu::KernelSignature kConvert2DLutTo3DLutSignature{"kernel_convert2DLut_to_3DLut", {
    {"__read_only image3d_t", "identity"}, {"__write_only image3d_t", "output"}, {"__read_only image2d_t", "source"},
}};
inline constexpr gpu::KernelSignature kConvert3DLutTo1DLutSignature{"kernel_convert3DLut_to_1DLut", {
    {"__read_only image1d_t", "identity"}, {"__write_only image1d_t", "output"}, {"__read_only image3d_t", "source"},
}};
inline constexpr gpu::KernelSignature kConvert3DLutTo2DLutSignature{"kernel_convert3DLut_to_2DLut", {
    {"__read_only image2d_t", "identity"}, {"__write_only image2d_t", "output"}, {"__read_only image3d_t", "source"},
}};
inline constexpr gpu::KernelSignature kResample3DLutTo3DLutSignature{"kernel_resample3DLut_to_3DLut", {
    {"__read_only image3d_t", "identity"}, {"__write_only image3d_t", "output"}, {"__read_only image3d_t", "source"},
}};

/// Runs one of the LUT conversion kernels above once, at construction; each work item reads only
/// its own identity texel. Another kernel name is refused with `std::invalid_argument`.
class CLutTransformFunction : public Function {
 public:
  /// Writes into `output` what `source` gives for each node of `identity`, an identity LUT of the
  /// output's kind and size.
  CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                        const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& identity,
                        const std::shared_ptr<TextureHolder>& output, bool wait_until_completed,
                        const std::string& library_path = {});
};

/// A 3-D LUT made from a Hald image: its texels row by row are the cube, red fastest.
class CLutHaldTo3DTransform : public CLut {
 public:
  CLutHaldTo3DTransform(const void* command_queue, const CLut& source);
  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_3d; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t lut_size_ = 0;
};

/// Any LUT converted into another kind and size (size 0 keeps the source's); the conversion runs
/// at construction and waits for its kernel. A Hald target is refused with `std::invalid_argument`
/// for a Hald source.
class CLutTransform : public CLut {
 public:
  CLutTransform(const void* command_queue, const CLut& source, Type target_type, std::size_t target_size = 0,
                const std::string& library_path = {});
  const std::shared_ptr<TextureHolder>& get_texture() const override;
  std::shared_ptr<TextureHolder>& get_texture() override;
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut_type_; }
  const std::string& get_kernel_name() const { return kernel_name_; }

 private:
  std::shared_ptr<CLut> target_;
  std::size_t lut_size_;
  Type lut_type_;
  std::string kernel_name_;
};

}  // namespace lumivane
