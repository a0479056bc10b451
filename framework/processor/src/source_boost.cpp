#include "lumivane/processor/source_boost.hpp"

namespace lumivane {

SourceBoost::SourceBoost(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_lumivane_source_boost", source, destination, wait_until_completed, library_path),
      state_(state) {}

void SourceBoost::setup(CommandEncoder& encoder) {
  const auto& developer = state_.input.developer;
  encoder.set(state_.input.camera.exposure.compensation, 2);
  encoder.set(developer.contrast.mapped(), 3);
  encoder.set(developer.midtone_point.mapped(), 4);
  encoder.set(developer.color_contrast.mapped(), 5);
  encoder.set(developer.color_boost.mapped(), 6);
  encoder.set(developer.enabled, 7);
}

}  // namespace lumivane
