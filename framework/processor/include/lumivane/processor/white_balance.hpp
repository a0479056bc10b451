#pragma once
// White balance: corrects the source's white by a temperature and a tint.

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kWhiteBalanceSignature{"kernel_white_balance", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "temperature"},
    {"float", "tint"},
}};

/// "kernel_white_balance"
class WBKernel : public StateKernel<kWhiteBalanceSignature> {
 public:
  using StateKernel::StateKernel;

  void setup(CommandEncoder& encoder) override;
};

}  // namespace lumivane
