#pragma once
// A wide, smooth, separable blur whose cost stays nearly flat as the radius grows, and the weight
// generators the blurs share.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/memory.hpp"

namespace lumivane {

/// Normalised Gaussian of `count` entries centred on entry count/2, with deviation `sigma`.
void make_gaussian_weights(std::vector<float>& weights, int count, float sigma);
/// Normalised quadratic B-spline of scale `s` over an odd number of entries (1.0 alone for s = 0).
void make_bspline_weights(float s, std::vector<float>& weights);

// The folded convolution: one pass texture to texture, and the same sums through float4 planes
// (filled from the picture, mixed with the previous line, convolved in inner and edge texels,
// stored back).
inline constexpr gpu::KernelSignature kConvolve2LineSignature{"kernel_convolve2_line", {
    {"__read_only image2d_t", "input"},
    {"__write_only image2d_t", "output"},
    {"__global const float*", "weights"},
    {"__global const float*", "offsets"},
    {"int", "samples"},
    {"float2", "direction"},
}};
inline constexpr gpu::KernelSignature kConvolve2GatherSignature{"kernel_convolve2_gather", {
    {"__read_only image2d_t", "input"},
    {"__global float4*", "plane"},
    {"int2", "size"},
}};
inline constexpr gpu::KernelSignature kConvolve2PremixSignature{"kernel_convolve2_premix", {
    {"__global const float4*", "input"},
    {"__global float4*", "plane"},
    {"int2", "size"},
}};
inline constexpr gpu::KernelSignature kConvolve2InnerSignature{"kernel_convolve2_inner", {
    {"__global const float4*", "input"},
    {"__global float4*", "output"},
    {"__global const float*", "weights"},
    {"__global const float*", "offsets"},
    {"int", "samples"},
    {"int2", "size"},
    {"int", "reach"},
}};
inline constexpr gpu::KernelSignature kConvolve2EdgeSignature{"kernel_convolve2_edge", {
    {"__global const float4*", "input"},
    {"__global float4*", "output"},
    {"__global const float*", "weights"},
    {"__global const float*", "offsets"},
    {"int", "samples"},
    {"int2", "size"},
    {"int", "low"},
    {"int", "high"},
}};
inline constexpr gpu::KernelSignature kConvolve2StoreSignature{"kernel_convolve2_store", {
    {"__global const float4*", "plane"},
    {"__write_only image2d_t", "output"},
}};

class FastBlur : public Kernel {
 public:
  /// The prepared taps: one weight per pair of taps, read at `offsets` texels on both sides.
  struct Options {
    std::shared_ptr<MemoryHolder> weights;
    std::shared_ptr<MemoryHolder> offsets;
    int samples = 0;
    float scale = 1.0f;
    /// The host copy of the offsets' furthest reach, for splitting lines into inner and edge texels.
    float reach = 0.0f;
  };

  /// Mode 0 Gaussian taps, mode 1 spline taps.
  FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
           bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, float radius,
           bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  void set_radius(float radius);
  void process() override;
  using Kernel::process;

  /// Blurs `source` into `destination` (which may be the same texture) with prepared taps.
  void fast_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    const Options& options);

  const Options& get_options() const { return options_; }
  /// The host copies of the prepared taps.
  const std::vector<float>& get_weights() const { return weights_; }
  const std::vector<float>& get_offsets() const { return offsets_; }

  static constexpr int kMaxSigma = 17;

 private:
  std::array<float, 4> radius_{};
  Options options_;
  int mode_ = 0;
  std::vector<float> weights_;
  std::vector<float> offsets_;
};

}  // namespace lumivane
