#pragma once
// Colour head: the yellow, magenta and cyan filters of a printer's colour head, then a split
// toning of shadows, midtones and highlights; kept off the frame where the overscan mask is 0.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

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
class ColorHeadKernel : public Kernel {
 public:
  ColorHeadKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  /// The overscan stage's published mask; a 1 x 1 mask is ignored by the kernel.
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_overscan_mask() const noexcept { return overscan_mask_; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace lumivane
