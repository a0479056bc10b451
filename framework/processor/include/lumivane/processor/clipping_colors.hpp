#pragma once
// Clipping colours: crushed shadows shown pure blue, clipped highlights pure red.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kClippingColorsSignature{"kernel_clipping_colors", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "low"},
    {"float", "high"},
}};

/// "kernel_clipping_colors": luminance (Rec. 601 weights) at or below `low` turns blue, at or
/// above `high` red; the shadow test wins when both hold.
class ClippingColorsKernel : public Kernel {
 public:
  struct Options {
    float low = 0.0f;
    float high = 1.0f;
  };

  ClippingColorsKernel(const void* command_queue, const Options& options,
                       const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination,
                       bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  /// Thresholds {0, 1} until `set_options`.
  ClippingColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination,
                       bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  void set_options(const Options& options) { options_ = options; }
  const Options& get_options() const noexcept { return options_; }
  void setup(CommandEncoder& encoder) override;

 private:
  Options options_;
};

}  // namespace lumivane
