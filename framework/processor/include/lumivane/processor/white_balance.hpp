#pragma once
// White balance: corrects the source's white by a temperature and a tint.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kWhiteBalanceSignature{"kernel_white_balance", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "temperature"},
    {"float", "tint"},
}};

/// "kernel_white_balance"
class WBKernel : public Kernel {
 public:
  WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
           const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace lumivane
