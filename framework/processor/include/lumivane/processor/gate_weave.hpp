#pragma once
// Gate weave: the picture scaled, rotated and shifted by the small amounts the gate weave curves
// give each frame.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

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
class GateWeaveKernel : public Kernel {
 public:
  GateWeaveKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  /// Copies the source to a float texture of the destination's size first: the post filter runs
  /// this stage with one texture as source and destination, and every texel reads its neighbours.
  void process() override;
  using Kernel::process;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

 private:
  State state_;
};

}  // namespace lumivane
