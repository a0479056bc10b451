#pragma once
// Camera profile: every pixel through the 3-D LUT of the camera profile the State names.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/profiles/profile_luts.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kCameraProfileSignature{"kernel_lumivane_camera_profile", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__read_only image3d_t", "camera_lut"},
}};

/// "kernel_lumivane_camera_profile". Without a usable profile the stage copies its source.
class CameraProfileKernel : public Kernel {
 public:
  CameraProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination,
                      bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// Replaces the State copy and looks the profile up in the process-wide camera profile cache.
  void set_state(const State& state);
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  /// Empty when the profile could not be had.
  const std::shared_ptr<CameraProfile>& get_profile() const noexcept { return profile_; }
  /// Whether the profile holds its LUT; without it the stage copies its source.
  bool has_lut() const noexcept { return profile_ && profile_->get_transform(); }

 private:
  State state_;
  std::shared_ptr<CameraProfile> profile_;
};

}  // namespace lumivane
