#pragma once
// Vignette: darkens or brightens the picture outside an ellipse by an exposure change that fades
// in between two radii.

#include "lumivane/processor/overscan_mask.hpp"
#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

/// What "kernel_vignette" is given for one frame, before the gate arguments.
struct VignetteArguments {
  gpu::Float2 center{};
  float start = 0.0f;
  float end = 0.0f;
  float exposure = 0.0f;
  float ratio = 0.0f;
  float opacity = 0.0f;
};

/// The arguments for a source of width x height. While the centre is dragged or the mask view is
/// on, the edge is hard and three stops dark at full opacity, so the shape is easy to see.
VignetteArguments vignette_arguments(const states::Vignette& vignette, std::size_t width, std::size_t height);

inline constexpr gpu::KernelSignature kVignetteSignature{"kernel_vignette", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float2", "center_point"},
    {"float", "start_point"},
    {"float", "end_point"},
    {"float", "exposure"},
    {"float", "ratio"},
    {"float", "opacity"},
    {"int", "gate_height"},
    {"int", "gate_offset_y"},
    {"int", "gate_border_y"},
    {"int", "gate_left"},
    {"int", "gate_right"},
}};

/// "kernel_vignette". The overscan stage runs it on the framed picture; elsewhere it is the chain's
/// vignette stage.
class VignetteKernel : public StateKernel<kVignetteSignature>, public OverscanMask {
 public:
  using StateKernel::StateKernel;

  void setup(CommandEncoder& encoder) override;
};

}  // namespace lumivane
