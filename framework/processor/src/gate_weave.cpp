/*
 * Shifts, scales and turns the image by the gate weave values in state_, reading from a temporary
 * float copy and writing to the destination.
 */
#include "lumivane/processor/gate_weave.hpp"

namespace lumivane {

void GateWeaveKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
}

void GateWeaveKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  auto desc = destination->get_desc();
  desc.pixel_format = TextureDesc::rgba32float;
  // The copy has the destination's size, which also sets the launch grid. Reading from a separate
  // texture lets source and destination be the same one, as no pixel is read after being
  // overwritten.
  auto copy = TextureHolder::Make(get_command_queue(), desc);
  PassKernel(get_command_queue(), source, copy, get_wait_completed()).process();
  const auto& weave = state_.gate_weave;
  execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kGateWeaveSignature,
              {{"source", copy},
               {"destination", destination},
               {"scale", weave.scale},
               {"x", weave.translate_x},
               {"y", weave.translate_y},
               {"angle", weave.angle}});
    return CommandEncoder::Size{copy->get_width(), copy->get_height(), 1};
  });
}

}  // namespace lumivane
