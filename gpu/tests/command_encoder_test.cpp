/*
 * Tests two calculations behind a kernel launch, neither of which needs a device here. The first
 * picks a work-group block from the allowed maximum and rounds the requested size up to whole
 * blocks. The second turns vectors and matrices into the bytes passed as OpenCL kernel arguments,
 * compared with byte arrays built from plain words or floats.
 */
#include "lumivane/gpu/command_encoder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platforms/opencl/encoder.hpp"

namespace lumivane {
namespace {

struct SizingCase {
  std::size_t block_max;
  std::size_t width, height, depth;
  CommandEncoder::Size block;
  CommandEncoder::Size grid;
  // Counts blocks in width and height only: 33x17x33 with 16x16 blocks gives 3 * 2 = 6, whatever
  // the depth.
  std::uint64_t threads_in_grid;
};

class LaunchSizing : public ::testing::TestWithParam<SizingCase> {};

TEST_P(LaunchSizing, FollowsTheBlockRule) {
  const auto& c = GetParam();
  const auto result = CommandEncoder::base_compute_size(c.block_max, c.width, c.height, c.depth);
  EXPECT_EQ(result.block, c.block);
  EXPECT_EQ(result.grid, c.grid);
  EXPECT_EQ(result.threads_in_grid, c.threads_in_grid);
}

// In the first row 1080 / 16 = 67.5 rounds up to 68 blocks, so the grid is 68 * 16 = 1088 high. An
// image smaller than the block still gets one whole block, and a zero width gives an empty grid.
// In the last row 20 rounds up to 24, making 3 blocks on each of 3 rows.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchSizing,
    ::testing::Values(
        SizingCase{256, 1920, 1080, 1, {16, 16, 1}, {1920, 1088, 1}, 120 * 68},
        SizingCase{512, 1920, 1080, 1, {32, 16, 1}, {1920, 1088, 1}, 60 * 68},
        SizingCase{1024, 1920, 1080, 1, {64, 16, 1}, {1920, 1088, 1}, 30 * 68},
        SizingCase{2048, 1920, 1080, 1, {64, 32, 1}, {1920, 1088, 1}, 30 * 34},
        // The work-group size PoCL reports for every kernel on its CPU device.
        SizingCase{4096, 3840, 2160, 1, {128, 32, 1}, {3840, 2176, 1}, 30 * 68},
        SizingCase{4096, 7, 5, 1, {128, 32, 1}, {128, 32, 1}, 1},
        SizingCase{16, 256, 1, 1, {16, 1, 1}, {256, 1, 1}, 16},
        SizingCase{256, 33, 17, 33, {16, 16, 1}, {48, 32, 33}, 3 * 2},
        SizingCase{256, 0, 1080, 1, {16, 16, 1}, {0, 1088, 1}, 0},
        // Below the rule's range: one row of c work items.
        SizingCase{8, 20, 3, 1, {8, 1, 1}, {24, 3, 1}, 9}));

// Copies the words in the host's own byte order, so expected and packed bytes agree on any host.
std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> bytes_of_floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// OpenCL gives a three-component vector the size and alignment of four. The fourth component is
// expected to be zero, so the bytes are fully determined.
TEST(OpenclArgumentBytes, VectorsOfThreeTakeTheRoomOfFour) {
  using opencl::pack;
  EXPECT_EQ(pack(gpu::Float3{1.5f, -2.0f, 3.25f}), bytes_of_floats({1.5f, -2.0f, 3.25f, 0.0f}));
  EXPECT_EQ(pack(gpu::Int3{-1, 2, -3}), bytes_of({0xFFFFFFFFu, 2u, 0xFFFFFFFDu, 0u}));
  EXPECT_EQ(pack(gpu::UInt3{7u, 8u, 9u}), bytes_of({7u, 8u, 9u, 0u}));
  // Each bool becomes a 32-bit 0 or 1, because OpenCL C doesn't allow bool as a kernel argument
  // type.
  EXPECT_EQ(pack(gpu::Bool3{true, false, true}), bytes_of({1u, 0u, 1u, 0u}));
}

TEST(OpenclArgumentBytes, TwoAndFourComponentVectorsArePacked) {
  using opencl::pack;
  EXPECT_EQ(pack(gpu::Float4{1, 2, 3, 4}), bytes_of_floats({1, 2, 3, 4}));
  EXPECT_EQ(pack(gpu::Float2{0.5f, 0.25f}), bytes_of_floats({0.5f, 0.25f}));
  EXPECT_EQ(pack(gpu::Int2{-5, 6}), bytes_of({0xFFFFFFFBu, 6u}));
  EXPECT_EQ(pack(gpu::UInt4{1, 2, 3, 4}), bytes_of({1, 2, 3, 4}));
  EXPECT_EQ(pack(gpu::Bool4{false, true, true, false}), bytes_of({0, 1, 1, 0}));
  EXPECT_EQ(pack(gpu::Bool2{true, true}), bytes_of({1, 1}));
}

TEST(OpenclArgumentBytes, MatricesKeepStorageOrderUnpadded) {
  using opencl::pack;
  gpu::Matrix3 m3{};
  for (int i = 0; i < 9; ++i) m3.m[i] = static_cast<float>(i + 1);
  EXPECT_EQ(pack(m3), bytes_of_floats({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Nine floats take 36 bytes; rows padded like three-component vectors would take 48.
  EXPECT_EQ(pack(m3).size(), 36u);
  EXPECT_EQ(pack(gpu::Matrix4{}).size(), 64u);
  EXPECT_EQ(pack(gpu::Matrix2{{1, 2, 3, 4}}), bytes_of_floats({1, 2, 3, 4}));
}

}  // namespace
}  // namespace lumivane
