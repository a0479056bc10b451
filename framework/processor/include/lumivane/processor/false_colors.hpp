#pragma once
// False colours: every pixel shown in the palette colour of its luminance zone, with an optional
// legend (a grey ramp at the left of the frame, mapped with the picture, and its scale labels).

#include <memory>
#include <string>

#include "lumivane/gpu/memory.hpp"
#include "lumivane/processor/overlay_image.hpp"

namespace lumivane {

/// The stage's mapping of luminance onto the false-colour palette.
inline constexpr gpu::KernelSignature kFalseColorSignature{"kernel_falseColor", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__global const float*", "color_map"},
    {"int", "levels"},
}};

class FalseColorsKernel : public OverlayKernel {
 public:
  struct Options {
    bool scale_enabled = true;
  };

  FalseColorsKernel(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                    const std::string& library_path = {});
  /// With the legend.
  FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                    const std::string& library_path = {});
  ~FalseColorsKernel() override;

  void process() override;
  using Kernel::process;
  /// Also fetches the legend images of the destination's resolution class.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  void set_options(const Options& options) { options_ = options; }
  const Options& get_options() const noexcept { return options_; }
  int get_levels() const noexcept { return levels_; }

 private:
  Options options_;
  std::shared_ptr<MemoryHolder> palette_;
  int levels_ = 0;
  std::shared_ptr<Kernel> mapping_;
  std::shared_ptr<OverlayKernel> scale_;
};

}  // namespace lumivane
