#pragma once
// Colour head: the yellow, magenta and cyan filters of a printer's colour head, then a split
// toning of shadows, midtones and highlights; kept off the frame where the overscan mask is 0.

#include <memory>

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kColorHeadSignature{"kernel_color_head", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__read_only image2d_t", "overscan_mask"},
    {"float", "yellow"},
    {"float", "magenta"},
    {"float", "cyan"},
    {"float", "compensation"},
    {"float", "preserve_exposure"},
    {"float", "shadows_tone"},
    {"float", "midtones_tone"},
    {"float", "highlights_tone"},
    {"float", "opacity"},
    {"int", "blending"},
}};

/// "kernel_color_head"
class ColorHeadKernel : public StateKernel<kColorHeadSignature> {
 public:
  using StateKernel::StateKernel;

  /// The overscan stage's published mask; a 1 x 1 mask is ignored by the kernel.
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const noexcept { return overscan_mask_; }
  void setup(CommandEncoder& encoder) override;

 private:
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace lumivane
