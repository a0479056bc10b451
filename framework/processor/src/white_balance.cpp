#include "lumivane/processor/white_balance.hpp"

namespace lumivane {

WBKernel::WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, kWhiteBalanceSignature.name, source, destination, wait_until_completed, library_path),
      state_(state) {}

void WBKernel::setup(CommandEncoder& encoder) {
  const auto& wb = state_.input.wb;
  gpu::bind_parameters(encoder, kWhiteBalanceSignature,
                       {{"temperature", wb.temperature.mapped()}, {"tint", wb.tint.mapped()}});
}

}  // namespace lumivane
