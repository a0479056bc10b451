/*
 * Runs one table of device limits and work sizes through both launch_geometry and compute_size,
 * and expects the same block, grid and thread count from each. No device is needed, because the
 * limits are plain numbers written into a DeviceRef. The rows cover ordinary devices, partly
 * filled blocks, an empty work size, unread limits and blocks that must shrink.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Function.hpp"
#include "LaunchSize.hpp"

namespace lumivane::cuda {
namespace {

// Inputs come first, then the expected results. The rows below fill the fields by position, so the
// order here must not change.
struct LaunchCase {
  std::size_t blocks_per_sm, max_threads, w, h, d;
  std::array<std::size_t, 3> block, grid;
  std::size_t threads_in_grid;
};

// GoogleTest finds this by argument type and uses it to show the row when a check fails.
void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << "b=" << c.blocks_per_sm << " max=" << c.max_threads << " work=" << c.w << "x" << c.h << "x" << c.d;
}

class CudaLaunchRule : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(CudaLaunchRule, BlockEdgeIsTheResidentBlockCount) {
  const LaunchCase& c = GetParam();
  const LaunchGeometry g = launch_geometry(c.blocks_per_sm, c.max_threads, c.w, c.h, c.d);
  EXPECT_EQ(g.block, c.block);
  EXPECT_EQ(g.grid, c.grid);
  EXPECT_EQ(g.threads_in_grid, c.threads_in_grid);

  DeviceRef device;
  device.max_blocks_per_multiprocessor = c.blocks_per_sm;
  device.max_threads_per_block = c.max_threads;
  const auto neutral = compute_size(device, c.w, c.h, c.d);
  EXPECT_EQ(neutral.block, (lumivane::CommandEncoder::Size{c.block[0], c.block[1], c.block[2]}));
  EXPECT_EQ(neutral.grid, (lumivane::CommandEncoder::Size{c.grid[0], c.grid[1], c.grid[2]}));
  EXPECT_EQ(neutral.threads_in_grid, c.threads_in_grid);
}

// The grid is the work size divided by the block edge, rounded up: 1080 / 16 = 67.5 gives 68. The
// thread count is grid width times height, 120 * 68 = 8160, and leaves depth out, so the 33-cube
// row expects 3 * 3 = 9. With 512 threads the edge is 22, since 22 * 22 = 484 fits and 23 * 23 =
// 529 does not.
INSTANTIATE_TEST_SUITE_P(Table, CudaLaunchRule,
                         ::testing::Values(
                             // Turing and Ampere report 16 resident blocks, Ada 24, Hopper 32.
                             LaunchCase{16, 1024, 1920, 1080, 1, {16, 16, 1}, {120, 68, 1}, 8160},
                             LaunchCase{32, 1024, 1920, 1080, 1, {32, 32, 1}, {60, 34, 1}, 2040},
                             LaunchCase{24, 1024, 1920, 1080, 1, {24, 24, 1}, {80, 45, 1}, 3600},
                             LaunchCase{16, 1024, 33, 33, 33, {16, 16, 1}, {3, 3, 33}, 9},
                             LaunchCase{16, 1024, 1, 1, 1, {16, 16, 1}, {1, 1, 1}, 1},
                             LaunchCase{16, 1024, 256, 1, 1, {16, 16, 1}, {16, 1, 1}, 16},
                             // An empty work size gives an empty grid, which the launch then reports.
                             LaunchCase{16, 1024, 0, 1080, 1, {16, 16, 1}, {0, 68, 1}, 0},
                             // Unread properties fall back to the smallest edge of a supported device.
                             LaunchCase{0, 0, 1920, 1080, 1, {16, 16, 1}, {120, 68, 1}, 8160},
                             // More resident blocks than a block may have threads for: the edge shrinks to fit.
                             LaunchCase{64, 1024, 1920, 1080, 1, {32, 32, 1}, {60, 34, 1}, 2040},
                             LaunchCase{32, 512, 1920, 1080, 1, {22, 22, 1}, {88, 50, 1}, 4400}),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) {
                           const LaunchCase& c = info.param;
                           // Gives names such as b16_max1024_1920x1080x1. GoogleTest needs them
                           // unique and made of letters, digits and underscores, so two rows may
                           // not share all their inputs.
                           return "b" + std::to_string(c.blocks_per_sm) + "_max" + std::to_string(c.max_threads) + "_" +
                                  std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d);
                         });

}  // namespace
}  // namespace lumivane::cuda
