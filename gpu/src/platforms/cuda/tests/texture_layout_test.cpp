/*
 * Guards two agreements about CUDA textures. At compile time it compares the host wrappers with
 * the records the kernels declare, by size and by field offset. At run time a table checks when
 * rgba16float texels are stored as half floats and how many bytes a texture then takes.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Texture.hpp"
#include "module/texture_records.h"

namespace lumivane::cuda {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The host wrapper and the record the kernels declare must agree byte for byte.
#define SAME_FIELD(host, host_field, record, record_field) \
  static_assert(offsetof(host, host_field) == offsetof(record, record_field), #host "." #host_field)
// What every dimension's wrapper and record have: the size, the surface, the width, the
// normalized-coordinates flag and the memory.
#define SAME_LAYOUT(host, record)                     \
  static_assert(sizeof(host) == sizeof(record));      \
  SAME_FIELD(host, surface_, record, surface);        \
  SAME_FIELD(host, width_, record, width);            \
  SAME_FIELD(host, normalized_, record, normalized);  \
  SAME_FIELD(host, mem_, record, mem)

using W1 = nvcc::texture1d<float4>;
// A field added or moved on one side only shifts an offset and stops the build here. Equal sizes
// alone would not reveal two swapped fields of the same width.
SAME_LAYOUT(W1, LMVN_CudaTexture1d);
SAME_FIELD(W1, texture_, LMVN_CudaTexture1d, texture);

using W2 = nvcc::texture2d<float4, true>;
// The 2D pair is compared by its normalized texture handle, where the 1D and 3D pairs compare the
// plain one.
SAME_LAYOUT(W2, LMVN_CudaTexture2d);
SAME_FIELD(W2, texture_normalized_, LMVN_CudaTexture2d, texture_normalized);
SAME_FIELD(W2, height_, LMVN_CudaTexture2d, height);
SAME_FIELD(W2, half_, LMVN_CudaTexture2d, half);
SAME_FIELD(W2, element_size_, LMVN_CudaTexture2d, element_size);

using W3 = nvcc::texture3d<ushort4>;
SAME_LAYOUT(W3, LMVN_CudaTexture3d);
SAME_FIELD(W3, texture_, LMVN_CudaTexture3d, texture);
SAME_FIELD(W3, height_, LMVN_CudaTexture3d, height);
SAME_FIELD(W3, depth_, LMVN_CudaTexture3d, depth);
SAME_FIELD(W3, half_, LMVN_CudaTexture3d, half);
SAME_FIELD(W3, element_size_, LMVN_CudaTexture3d, element_size);
#undef SAME_LAYOUT
#undef SAME_FIELD
#pragma GCC diagnostic pop

// Pins the sizes as absolute numbers. The static assertions above compare the two sides only with
// each other and would still hold if both grew alike.
TEST(CudaTextureLayout, WrapperSizesAndElementSizes) {
  EXPECT_EQ(sizeof(nvcc::texture1d<uchar4>), 80u);
  EXPECT_EQ(sizeof(nvcc::texture2d<uint4>), 96u);
  EXPECT_EQ(sizeof(nvcc::texture3d<float4, true>), 104u);
  // The element size is that of T, also for half storage.
  EXPECT_EQ(sizeof(float4), 16u);
  // Four channels of 2 bytes make 8; the same count gives 16 for float4 and 4 for uchar4.
  EXPECT_EQ(sizeof(ushort4), 8u);
  EXPECT_EQ(sizeof(uchar4), 4u);
}

// The last two fields are the expected results; the others are inputs. Rows fill them by position.
struct StorageCase {
  TextureDesc::PixelFormat format;
  TextureDesc::Type type;
  bool half_allowed;
  std::size_t width, height, depth;
  bool half_stored;
  std::size_t length;
};

void PrintTo(const StorageCase& c, std::ostream* os) {
  *os << "format=" << c.format << " type=" << c.type << " half_allowed=" << c.half_allowed << " size=" << c.width << "x"
      << c.height << "x" << c.depth;
}

class CudaTextureStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(CudaTextureStorage, HalfOnlyFor2dAnd3dFloat16OnCapableDevices) {
  const StorageCase& c = GetParam();
  TextureDesc desc;
  desc.pixel_format = c.format;
  desc.type = c.type;
  // The descriptor gets only a format and a type, so the answer has to come from these two and the
  // device flag. A 1D texture stays at full floats even on a capable device.
  EXPECT_EQ(stores_half(desc, c.half_allowed), c.half_stored);
  // Half storage takes 8 bytes a texel and full storage 16: 1920 * 1080 * 8 = 16588800, and 33 *
  // 33 * 33 * 16 = 574992. Integer formats keep their own width, so 4 * 2 texels of rgba8uint take
  // 32 bytes.
  EXPECT_EQ(c.width * c.height * c.depth * texel_bytes(c.format, c.half_stored), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CudaTextureStorage,
    ::testing::Values(StorageCase{TextureDesc::rgba16float, TextureDesc::i2d, true, 1920, 1080, 1, true, 16588800},
                      StorageCase{TextureDesc::rgba16float, TextureDesc::i2d, false, 1920, 1080, 1, false, 33177600},
                      StorageCase{TextureDesc::rgba16float, TextureDesc::i1d, true, 256, 1, 1, false, 4096},
                      StorageCase{TextureDesc::rgba16float, TextureDesc::i3d, true, 33, 33, 33, true, 287496},
                      StorageCase{TextureDesc::rgba32float, TextureDesc::i3d, true, 33, 33, 33, false, 574992},
                      StorageCase{TextureDesc::rgba8uint, TextureDesc::i2d, true, 4, 2, 1, false, 32},
                      StorageCase{TextureDesc::rgba16uint, TextureDesc::i2d, true, 4, 2, 1, false, 64},
                      StorageCase{TextureDesc::rgba32uint, TextureDesc::i2d, true, 4, 2, 1, false, 128}),
    ([](const ::testing::TestParamInfo<StorageCase>& info) {
      // Indexed by the enum's numeric value, so this list must stay in the order of the
      // PixelFormat enumerators, and a new format used in the table needs an entry.
      static const char* formats[] = {"rgba16float", "rgba32float", "rgba8uint", "rgba16uint", "rgba32uint"};
      // Adding 1 turns a type numbered from 0 into its dimension count. The device suffix keeps
      // the two rgba16float 2D rows apart, as test names must be unique.
      return std::string(formats[info.param.format]) + "_" + std::to_string(info.param.type + 1) + "d_" +
             (info.param.half_allowed ? "half_device" : "full_device");
    }));

}  // namespace
}  // namespace lumivane::cuda
