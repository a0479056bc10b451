#include "lumivane/processor/source_boost.hpp"

namespace lumivane {

SourceBoost::SourceBoost(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kSourceBoostSignature.name, source, destination, wait_until_completed, library_path),
      state_(state) {}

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
