#pragma once
// The CUDA launch rule: square blocks whose edge is the device's resident-block count per
// multiprocessor, and a grid that counts blocks.

#include <array>
#include <cstddef>

namespace lumivane::cuda {

struct LaunchGeometry {
  std::array<std::size_t, 3> grid{};
  std::array<std::size_t, 3> block{};
  std::size_t threads_in_grid = 0;
};

/// The smallest edge any supported device (compute capability 7.5 on) reports; used when the
/// device properties could not be read.
inline constexpr std::size_t kFallbackBlockEdge = 16;

/// The edge is the resident-block count, shrunk until edge x edge fits the threads-per-block limit
/// (a device reporting more resident blocks than that would otherwise fail every launch).
constexpr std::size_t block_edge(std::size_t blocks_per_multiprocessor, std::size_t max_threads_per_block) {
  std::size_t edge = blocks_per_multiprocessor == 0 ? kFallbackBlockEdge : blocks_per_multiprocessor;
  while (max_threads_per_block != 0 && edge > 1 && edge * edge > max_threads_per_block) --edge;
  return edge;
}

constexpr LaunchGeometry launch_geometry(std::size_t blocks_per_multiprocessor, std::size_t max_threads_per_block,
                                         std::size_t width, std::size_t height, std::size_t depth) {
  const std::size_t b = block_edge(blocks_per_multiprocessor, max_threads_per_block);
  LaunchGeometry g;
  g.block = {b, b, 1};
  g.grid = {(width + b - 1) / b, (height + b - 1) / b, depth};
  g.threads_in_grid = g.grid[0] * g.grid[1];
  return g;
}

}  // namespace lumivane::cuda
