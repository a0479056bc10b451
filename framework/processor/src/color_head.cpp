/*
 * Binds the colour head's filter values, split toning and blending for its kernel, all read from
 * the stage's State at launch.
 */
#include "lumivane/processor/color_head.hpp"

#include <cstdint>

#include "lumivane/kernels/parameters.h"

namespace lumivane {

void ColorHeadKernel::setup(CommandEncoder& encoder) {
  // The kernel signature has a mask argument, so a one-texel texture is bound while no mask was
  // handed over. It takes its other properties from the source, if set, and is kept for later
  // launches.
  if (!overscan_mask_) {
    TextureDesc desc;
    if (const auto source = get_source()) desc = source->get_desc();
    desc.width = desc.height = desc.depth = 1;
    desc.type = TextureDesc::i2d;
    overscan_mask_ = TextureHolder::Make(get_command_queue(), desc);
  }
  const auto& head = state_.print_options.color_head;
  const auto& toning = state_.print_options.toning;
  // Toning has no switch in the kernel: e = 0 turns all three tones to 0 when it is disabled.
  const float e = toning.enabled ? 1.0f : 0.0f;
  gpu::bind_parameters(encoder, kColorHeadSignature,
                       {{"overscan_mask", overscan_mask_},
                        {"yellow", head.yellow.mapped()},
                        {"magenta", head.magenta.mapped()},
                        {"cyan", head.cyan.mapped()},
                        {"compensation", 1.0f},
                        {"preserve_exposure", head.preserve_exposure.mapped()},
                        {"shadows_tone", toning.shadows.mapped() * e},
                        {"midtones_tone", toning.midtones.mapped() * e},
                        {"highlights_tone", toning.highlights.mapped() * e},
                        {"opacity", head.blending.opacity.mapped()},
                        {"blending", static_cast<std::int32_t>(head.preserve_density ? LMVN_Color : LMVN_Normal)}});
}

}  // namespace lumivane
