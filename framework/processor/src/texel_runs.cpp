/*
 * Launches a kernel on a grid whose work items each cover a block of run by rows texels, sized
 * from the destination or, without one, the source.
 */
#include "lumivane/processor/texel_runs.hpp"

#include <stdexcept>

#include "lumivane/gpu/device_cache.hpp"
#include "shared/texel_run.h"

namespace lumivane {

void launch_runs(Kernel& kernel, std::size_t run, std::size_t rows) {
  kernel.execute([&](CommandEncoder& encoder) {
    const auto source = kernel.get_source();
    const auto destination = kernel.get_destination();
    const auto& sized = destination ? destination : source;
    if (!sized) throw std::runtime_error("get_encoder_size must be defined for kernel: " + kernel.get_name());
    if (source) encoder.set(source, gpu::kSourceArgument);
    // A lone destination moves into the source's argument slot.
    if (destination) encoder.set(destination, source ? gpu::kDestinationArgument : gpu::kSourceArgument);
    kernel.setup(encoder);
    // Rounded up so the remainder gets an item: width 1921 with run 8 gives 241.
    return CommandEncoder::Size{(sized->get_width() + run - 1) / run, (sized->get_height() + rows - 1) / rows,
                                sized->get_depth()};
  });
}

std::size_t texel_run(const Command& command) {
  return command.get_device_type() == device::cpu ? LMVN_TEXEL_RUN : 1;
}

}  // namespace lumivane
