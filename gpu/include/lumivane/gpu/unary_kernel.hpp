#pragma once
// Separable per-channel convolution on single-channel planes, and the Gaussian blur built on it.

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/gpu/channels.hpp"
#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

class UnaryKernelImpl;

// The plane convolutions: a pass along the rows of a w x h plane written transposed, split into
// the inner texels and those within reach of either end, which take the edge mode.
inline constexpr gpu::KernelSignature kConvolveRowsSignature{"kernel_convolve_rows", {
    {"__global const float*", "scl"},
    {"__global float*", "tcl"},
    {"int", "w"},
    {"int", "h"},
    {"__global const float*", "weights"},
    {"int", "size"},
}};
inline constexpr gpu::KernelSignature kConvolveRowsEdgeSignature{"kernel_convolve_rows_edge", {
    {"__global const float*", "scl"},
    {"__global float*", "tcl"},
    {"int", "w"},
    {"int", "h"},
    {"__global const float*", "weights"},
    {"int", "size"},
    {"int", "address"},
    {"int", "low"},
    {"int", "high"},
}};

// A pass along one axis of a plane, written in the plane's own orientation, every texel with the
// edge mode; channel_index is not read. The blurs here run the row passes above instead.
inline constexpr gpu::Parameter kConvolveAxisParameters[] = {
    {"__global const float*", "scl"},
    {"__global float*", "tcl"},
    {"int", "w"},
    {"int", "h"},
    {"__global const float*", "weights"},
    {"int", "size"},
    {"int", "address"},
    {"int", "channel_index"},
};
inline constexpr gpu::KernelSignature kConvolveHorizontalSignature{"kernel_convolve_horizontal",
                                                                   kConvolveAxisParameters};
inline constexpr gpu::KernelSignature kConvolveVerticalSignature{"kernel_convolve_vertical", kConvolveAxisParameters};

class UnaryKernel : public PassKernel {
 public:
  /// Fills the weights of a channel and returns the scale that channel runs at.
  using WeightsFunction = std::function<float(int channel, std::vector<float>& weights,
                                              const std::optional<std::any>& user_data)>;
  struct Options {
    WeightsFunction horizontal_weights;
    WeightsFunction vertical_weights;
    std::optional<std::any> user_data;
    float weights_factor = 1.0f;
    LMVN_EdgeMode edge_mode = LMVN_ADDRESS_CLAMP;
  };

  UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const Options& options,
              const ChannelTransform& transform, bool wait_until_completed = kDefaultWaitCompleted,
              const std::string& library_path = {});

  virtual void set_options(const Options& options);
  virtual const Options& get_options() const;
  virtual Options& get_options();
  virtual void set_user_data(const std::optional<std::any>& user_data);
  ChannelTransform get_transform() const;

  /// Channels without weights are copied from the source, so the destination never keeps stale
  /// contents; a source and destination that are one texture are left as they are there.
  void process() override;
  using Kernel::process;

 private:
  void refresh_weights();
  std::shared_ptr<UnaryKernelImpl> impl_;
};

struct GaussianBlurOptions {
  std::array<float, 4> radius{};
  float accuracy = 0.001f;
};

class GaussianBlur : public UnaryKernel {
 public:
  GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
               const ChannelTransform& transform = {}, int edge_mode = LMVN_ADDRESS_CLAMP, float accuracy = 0.001f,
               bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  /// The same radius for red, green and blue; alpha is not blurred.
  GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, float radius, const ChannelTransform& transform = {},
               int edge_mode = LMVN_ADDRESS_CLAMP, float accuracy = 0.001f,
               bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  void set_radius(const std::array<float, 4>& radius);

  /// The weight function of both axes: fills a Gaussian for the channel's radius and returns the
  /// scale (1/f) the channel runs at.
  static float gaussian_weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data);
};

}  // namespace lumivane
