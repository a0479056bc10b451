/*
 * Applies a camera profile's 3-D LUT to the picture, or passes the picture on when there is none.
 * The LUT is looked up whenever a State is set, and both the launch and the binding then depend on
 * has_lut.
 */
#include "lumivane/processor/camera_profile.hpp"

namespace lumivane {

namespace {
constexpr int kLut3d = 2;
}

CameraProfileKernel::CameraProfileKernel(const void* command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, kCameraProfileSignature.name, source, destination, wait_until_completed, library_path) {
  // Done in the body because the lookup needs the command queue held by the base.
  set_state(state);
}

void CameraProfileKernel::set_state(const State& state) {
  state_ = state;
  const auto& profile = state_.input.camera.profile;
  profile_ = camera_profile_cache().camera_profile(get_command_queue(), profile.get_file_path(), profile.cache_dir_path,
                                                   state_.input.space, kLut3d);
}

void CameraProfileKernel::process() {
  if (has_lut()) {
    Kernel::process();
    return;
  }
  // The destination still has to receive the picture, so it is passed through instead of skipping
  // the launch.
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

void CameraProfileKernel::setup(CommandEncoder& encoder) {
  if (!has_lut()) return;
  gpu::bind_parameters(encoder, kCameraProfileSignature, {{"camera_lut", profile_->get_transform()->get_texture()}});
}

}  // namespace lumivane
