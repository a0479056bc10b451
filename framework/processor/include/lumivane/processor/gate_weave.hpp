#pragma once
// Gate weave: the picture scaled, rotated and shifted by the small amounts the gate weave curves
// give each frame.

#include <memory>

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kGateWeaveSignature{"kernel_gate_weave", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "scale"},
    {"float", "x"},
    {"float", "y"},
    {"float", "angle"},
}};

/// "kernel_gate_weave". Texels whose sample falls outside the picture become transparent black.
class GateWeaveKernel : public StateKernel<kGateWeaveSignature> {
 public:
  using StateKernel::StateKernel;

  /// Copies the source to a float texture of the destination's size first: the post filter runs
  /// this stage with one texture as source and destination, and every texel reads its neighbours.
  void process() override;
  using Kernel::process;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
};

}  // namespace lumivane
