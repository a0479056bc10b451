#pragma once
// Vignette: darkens or brightens the picture outside an ellipse by an exposure change that fades
// in between two radii.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/processor/overscan_mask.hpp"
#include "lumivane/state/state.hpp"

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
class VignetteKernel : public Kernel, public OverscanMask {
 public:
  VignetteKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace lumivane
