#pragma once
// A soft mask of an image's luminance edges.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kDerivativeEdgesSignature{"kernel_derivative_edges", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "radius"},
    {"float", "edgeStrength"},
}};

// The detector's two steps: the luminance of the blurred picture, then its derivative.
inline constexpr gpu::KernelSignature kEdgesLumaSignature{"kernel_edges_luma", {
    {"__read_only image2d_t", "source"},
    {"__global float*", "plane"},
}};
inline constexpr gpu::KernelSignature kDerivativeEdgesLumaSignature{"kernel_derivative_edges_luma", {
    {"__global const float*", "plane"},
    {"int2", "source_size"},
    {"__write_only image2d_t", "destination"},
    {"float", "radius"},
    {"float", "edgeStrength"},
}};

class EdgesDetector : public Kernel {
 public:
  struct Options {
    /// 0..1: the pre-blur radius is (1 - details) * 15 + 1 texels.
    float details = 0.5f;
    /// Radius of the blur of the mask.
    float smoothing = 0.0f;
    /// Spacing of the 3 x 3 neighbourhood in texels.
    float radius = 1.0f;
    /// Gain of the squared differences.
    float edge_strength = 1.0f;
  };

  EdgesDetector(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                const std::string& library_path = {});

  /// Without a source or a destination nothing is done.
  void process() override;
  using Kernel::process;

  const Options& get_options() const { return options_; }

 private:
  Options options_;
};

}  // namespace lumivane
