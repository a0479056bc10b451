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
