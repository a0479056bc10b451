#pragma once
// White balance: corrects the source's white by a temperature and a tint.

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kWhiteBalanceSignature{"kernel_white_balance", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "temperature"},
    {"float", "tint"},
    {"LMVN_BOOL", "clamp_input"},
}};

/// "kernel_white_balance"
class WBKernel : public StateKernel<kWhiteBalanceSignature> {
 public:
  using StateKernel::StateKernel;

  /// Clamps red, green and blue of what the stage reads into [0, 1] before balancing: the clamp
  /// of a source boost at neutral settings, which then runs no pass of its own.
  void set_clamps_input(bool clamps) { clamps_input_ = clamps; }
  bool get_clamps_input() const noexcept { return clamps_input_; }

  void setup(CommandEncoder& encoder) override;

 private:
  bool clamps_input_ = false;
};

}  // namespace lumivane
