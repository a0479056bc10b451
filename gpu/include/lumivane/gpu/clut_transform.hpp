#pragma once
// Conversions between LUT kinds and sizes, run on the GPU.

#include <cstddef>
#include <memory>
#include <string>

#include "lumivane/gpu/clut.hpp"

namespace lumivane {

/// Runs one LUT conversion kernel once, at construction: argument 0 the identity, 1 the output,
/// 2 the source LUT; each work item reads only its own identity texel.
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
