/*
 * Binds the camera's exposure compensation and the developer's contrast, midtone and colour
 * settings for the source boost shader. The developer's enabled flag goes along as a parameter, so
 * its values are bound even when it is off.
 */
#include "lumivane/processor/source_boost.hpp"

namespace lumivane {

void SourceBoost::setup(CommandEncoder& encoder) {
  const auto& developer = state_.input.developer;
  gpu::bind_parameters(encoder, kSourceBoostSignature,
                       {{"exposure", state_.input.camera.exposure.compensation},
                        {"gain", developer.contrast.mapped()},
                        {"base_line_in", developer.midtone_point.mapped()},
                        {"gain_color", developer.color_contrast.mapped()},
                        {"color_boost", developer.color_boost.mapped()},
                        {"developer_enabled", developer.enabled}});
}

}  // namespace lumivane
