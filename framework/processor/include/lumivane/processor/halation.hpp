#pragma once
// Halation: the red and orange glow film shows around bright highlights, where light reflects
// off the film base and exposes the red-sensitive layer a second time.

#include <array>
#include <memory>
#include <string>

#include "lumivane/gpu/resample.hpp"
#include "lumivane/processor/overscan_mask.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

// The highlight mask and the contrast pass take the same exposure window.
inline constexpr gpu::Parameter kHalationWindowParameters[] = {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "low"},
    {"float", "high"},
};
inline constexpr gpu::KernelSignature kHalationMaskSignature{"kernel_halation_mask", kHalationWindowParameters};
inline constexpr gpu::KernelSignature kHalationContrastSignature{"kernel_halation_contrast",
                                                                 kHalationWindowParameters};

inline constexpr gpu::KernelSignature kHalationLayerSignature{"kernel_halation_layer", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "resampled"},
    {"__read_only image2d_t", "halation"},
    {"__read_only image2d_t", "halation_mask"},
    {"LMVN_BOOL", "mask_mode"},
    {"float", "impact"},
    {"float", "threshold"},
    {"float", "low"},
    {"float", "high"},
    {"float", "scattering"},
    {"float", "scattering_amp"},
    {"float", "defringe"},
    {"float", "power"},
    {"__read_only image2d_t", "overscan_mask"},
}};

/// Works on a reduced copy of the frame (at most `basic_size` lines) and adds the glow to the
/// full-size source in one final pass. The resampler base writes the reduced copy; the stage's
/// own output is a separate destination.
class HalationKernel : public ResampleKernel, public OverscanMask {
 public:
  HalationKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});

  void update(const State& state) { state_ = state; }
  void set_state(const State& state) { update(state); }
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }

  void process() override;
  using Kernel::process;
  std::shared_ptr<TextureHolder> get_destination() const override { return destination_; }
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override { destination_ = destination; }

  /// The red and green blur radii for a reduced texture of `height` lines.
  std::array<float, 2> diffusion_radii(float height) const;

 private:
  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace lumivane
