/*
 * Fills cudaDeviceProp records by hand, passes them through device_limits and checks the limits
 * that come out, including what max_texture_size answers per texture type. No real device is
 * queried.
 */
#include "Context.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace lumivane::cuda {
namespace {

cudaDeviceProp properties_of(int major) {
  // Zeroed first, so a property not set below reads as 0.
  cudaDeviceProp p{};
  p.major = major;
  p.maxThreadsPerBlock = 1024;
  p.maxThreadsDim[0] = 1024;
  p.maxThreadsDim[1] = 1024;
  p.maxThreadsDim[2] = 64;
  p.maxTexture1D = 131072;
  p.maxTexture2D[0] = 131072;
  p.maxTexture2D[1] = 65536;
  p.maxTexture3D[0] = 16384;
  p.maxTexture3D[1] = 16384;
  p.maxTexture3D[2] = 8192;
  p.maxBlocksPerMultiProcessor = 24;
  std::strcpy(p.name, "Made-up GPU");
  return p;
}

TEST(CudaContext, HalfTexturesFromComputeCapabilityFive) {
  struct Case {
    int major;
    bool half;
  };
  // Major 3 is refused and 5 accepted; a major of 0, as in an unfilled record, also counts as not
  // capable.
  for (const Case& c : {Case{0, false}, Case{3, false}, Case{5, true}, Case{7, true}, Case{12, true}}) {
    EXPECT_EQ(device_limits(properties_of(c.major)).half_texture, c.half) << c.major;
  }
}

TEST(CudaContext, RecordedLimits) {
  const DeviceRef device = device_limits(properties_of(8));
  EXPECT_EQ(device.max_threads_per_block, 1024u);
  EXPECT_EQ(device.max_threads_dim, (std::array<int, 3>{1024, 1024, 64}));
  EXPECT_EQ(device.max_blocks_per_multiprocessor, 24u);
  EXPECT_EQ(device.name, "Made-up GPU");

  struct Case {
    int type;
    std::array<std::uint64_t, 3> size;
  };
  // Types 0, 1 and 2 use one, two and three dimensions, with 1 in the rest. Types outside that
  // range, here 3 and -1, get 1 in every dimension and no error.
  for (const Case& c : {Case{0, {131072, 1, 1}}, Case{1, {131072, 65536, 1}}, Case{2, {16384, 16384, 8192}},
                        Case{3, {1, 1, 1}}, Case{-1, {1, 1, 1}}}) {
    EXPECT_EQ(max_texture_size(device, c.type), c.size) << c.type;
  }
}

}  // namespace
}  // namespace lumivane::cuda
