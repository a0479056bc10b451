#include "lumivane/processor/color_head.hpp"

#include <cstdint>

#include "lumivane/gpu/kernels/parameters.h"

namespace lumivane {

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_color_head", source, destination, wait_until_completed, library_path),
      state_(state) {}

void ColorHeadKernel::setup(CommandEncoder& encoder) {
  if (!overscan_mask_) {
    TextureDesc desc;
    if (const auto source = get_source()) desc = source->get_desc();
    desc.width = desc.height = desc.depth = 1;
    desc.type = TextureDesc::i2d;
    overscan_mask_ = TextureHolder::Make(get_command_queue(), desc);
  }
  const auto& head = state_.print_options.color_head;
  const auto& toning = state_.print_options.toning;
  const float e = toning.enabled ? 1.0f : 0.0f;
  encoder.set(overscan_mask_, 2);
  encoder.set(head.yellow.mapped(), 3);
  encoder.set(head.magenta.mapped(), 4);
  encoder.set(head.cyan.mapped(), 5);
  encoder.set(1.0f, 6);
  encoder.set(head.preserve_exposure.mapped(), 7);
  encoder.set(toning.shadows.mapped() * e, 8);
  encoder.set(toning.midtones.mapped() * e, 9);
  encoder.set(toning.highlights.mapped() * e, 10);
  encoder.set(head.blending.opacity.mapped(), 11);
  encoder.set(static_cast<std::int32_t>(head.preserve_density ? LMVN_Color : LMVN_Normal), 12);
}

}  // namespace lumivane
