/*
 * Converts a LUT from one layout or size to another on the GPU. CLutTransform picks a kernel from
 * a table by source and target kind, makes an identity LUT of the target's layout, and has
 * CLutTransformFunction look its nodes up in the source. A Hald source is first turned into a cube
 * through host memory, since the kernels in its row read a 3-D texture. All the work is done in
 * the constructors, so the result can be read from get_texture() straight away.
 */
#include "lumivane/gpu/clut_transform.hpp"

#include <stdexcept>
#include <vector>

namespace lumivane {

namespace {

struct Conversion {
  gpu::SignatureView kernel;
  CLut::Type target;
};

// Rows: source kind (1-D, 2-D, 3-D, Hald through its cube); columns: target kind (1-D, 2-D, 3-D).
constexpr Conversion kConversions[4][3] = {
    {{kResample1DLutTo1DLutSignature, CLut::lut_1d},
     {kConvert1DLutTo2DLutSignature, CLut::lut_2d},
     {kConvert1DLutTo3DLutSignature, CLut::lut_3d}},
    {{kConvert2DLutTo1DLutSignature, CLut::lut_1d},
     {kResample2DLutTo2DLutSignature, CLut::lut_2d},
     {kConvert2DLutTo3DLutSignature, CLut::lut_3d}},
    {{kConvert3DLutTo1DLutSignature, CLut::lut_1d},
     {kConvert3DLutTo2DLutSignature, CLut::lut_2d},
     {kResample3DLutTo3DLutSignature, CLut::lut_3d}},
    {{kConvert3DLutTo1DLutSignature, CLut::lut_1d},
     {kConvert3DLutTo2DLutSignature, CLut::lut_2d},
     {kResample3DLutTo3DLutSignature, CLut::lut_3d}},
};

// Finds the argument list for a kernel name, so only kernels in the table can be launched. The
// Hald row repeats the signatures of the 3-D row, so the first match serves both.
gpu::SignatureView conversion_signature(const std::string& kernel_name) {
  for (const auto& row : kConversions) {
    for (const auto& conversion : row) {
      if (kernel_name == conversion.kernel.name) return conversion.kernel;
    }
  }
  throw std::invalid_argument("Not a LUT conversion kernel: " + kernel_name);
}

std::shared_ptr<CLut> make_identity(const void* queue, CLut::Type type, std::size_t size) {
  switch (type) {
    case CLut::lut_1d: return std::make_shared<CLut1DIdentity>(queue, size);
    case CLut::lut_2d: return std::make_shared<CLut2DIdentity>(queue, size);
    default: return std::make_shared<CLut3DIdentity>(queue, size);
  }
}

}  // namespace

CLutTransformFunction::CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& identity,
                                             const std::shared_ptr<TextureHolder>& output, bool wait_until_completed,
                                             const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
  const gpu::SignatureView signature = conversion_signature(kernel_name);
  execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, signature, {{"identity", identity}, {"output", output}, {"source", source}});
    return CommandEncoder::Size{output->get_width(), output->get_height(), output->get_depth()};
  });
}

// Reads the Hald image back and uploads the same texels, in the same order, as a cube. For size 64
// the image is 512 x 512, which is as many texels as 64 x 64 x 64.
CLutHaldTo3DTransform::CLutHaldTo3DTransform(const void* command_queue, const CLut& source)
    : lut_size_(source.get_lut_size()) {
  std::vector<float> texels;
  if (const auto& texture = source.get_texture()) {
    // A cube made from a read that failed would be a wrong picture without a word.
    if (const Error failed = texture->get_contents(texels)) throw std::runtime_error(failed.message());
  }
  // Fits the data to what the upload reads: missing texels become zero and surplus ones are cut. A
  // source without a texture gives a cube of zeros.
  texels.resize(lut_size_ * lut_size_ * lut_size_ * 4, 0.0f);
  TextureDesc desc;
  desc.width = desc.height = desc.depth = lut_size_;
  desc.type = TextureDesc::i3d;
  texture_ = TextureHolder::Make(command_queue, desc, texels.data());
}

// A target_size of 0 keeps the source's size.
CLutTransform::CLutTransform(const void* command_queue, const CLut& source, Type target_type,
                             std::size_t target_size, const std::string& library_path)
    : lut_size_(target_size ? target_size : source.get_lut_size()),
      lut_type_(target_type),
      kernel_name_("kernel_passthrough") {
  // The kinds serve directly as table indices, so the order of the enumerators and that of the
  // rows and columns must stay in step. A Hald source with a 2-D target takes the last row and the
  // middle column, the 3-D to 2-D kernel.
  const int row = static_cast<int>(source.get_lut_type());
  if (row < lut_1d || row > lut_hald) throw std::invalid_argument("Unknown LUT source type");
  const bool known_target = target_type >= lut_1d && target_type <= lut_3d;
  // The table has no Hald column, so keeping the source's kind, as done below for other sources,
  // would index past its end.
  if (row == lut_hald && !known_target) {
    throw std::invalid_argument("A Hald LUT cannot be converted into a Hald LUT");
  }
  // A target outside the three kinds keeps the source's kind.
  const int column = known_target ? static_cast<int>(target_type) : row;
  const Conversion& conversion = kConversions[row][column];
  kernel_name_ = conversion.kernel.name;
  target_ = make_identity(command_queue, conversion.target, lut_size_);

  // Declared out here so that the cube outlives the block that makes it; from is a plain pointer
  // into it.
  std::shared_ptr<CLut> intermediate;
  const CLut* from = &source;
  if (row == lut_hald) {
    intermediate = std::make_shared<CLutHaldTo3DTransform>(command_queue, source);
    from = intermediate.get();
  }
  // Without a source texture nothing is launched and the result stays the identity.
  if (auto& texture = target_->get_texture(); texture && from->get_texture()) {
    // The identity is read, the converted LUT written to a texture of its own, which then
    // takes the identity's place.
    auto output = TextureHolder::Make(command_queue, texture->get_desc());
    // Waits for the kernel whatever the caller does next, as the identity and the intermediate
    // cube are let go right after.
    CLutTransformFunction(command_queue, kernel_name_, from->get_texture(), texture, output, true, library_path);
    texture = output;
  }
}

const std::shared_ptr<TextureHolder>& CLutTransform::get_texture() const { return target_->get_texture(); }
std::shared_ptr<TextureHolder>& CLutTransform::get_texture() { return target_->get_texture(); }

}  // namespace lumivane
