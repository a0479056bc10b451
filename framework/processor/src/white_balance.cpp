/*
 * Binds the mapped temperature and tint of the input settings to the white balance kernel,
 * together with its input clamping flag.
 */
#include "lumivane/processor/white_balance.hpp"

namespace lumivane {

void WBKernel::setup(CommandEncoder& encoder) {
  const auto& wb = state_.input.wb;
  gpu::bind_parameters(encoder, kWhiteBalanceSignature,
                       {{"temperature", wb.temperature.mapped()},
                        {"tint", wb.tint.mapped()},
                        {"clamp_input", clamps_input_}});
}

}  // namespace lumivane
