#pragma once
// The two placement kernels of the overscan stage: the picture fitted into the gate's picture
// area, and the gate layer centred over the framed picture.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/processor/overlay_image.hpp"
#include "lumivane/state/math.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kTransformationSignature{"kernel_transformation", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "scale_x"},
    {"float", "scale_y"},
    {"float", "x"},
    {"float", "y"},
    {"float", "angle"},
}};

/// "kernel_transformation": scales, shifts and rotates a picture about its centre. Source and
/// destination may be the same texture: the result goes through a temporary.
class TransformKernel : public Kernel {
 public:
  struct Options {
    float x = 0.0f;
    float y = 0.0f;
    /// Radians.
    float angle = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
  };

  TransformKernel(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});
  ~TransformKernel() override;

  /// Without a destination nothing runs.
  void process() override;
  using Kernel::process;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

 private:
  Options options_;
};

inline constexpr gpu::KernelSignature kOverscanOverlaySignature{"kernel_lumivane_overscan_overlay",
                                                                kOverlayParameters};

/// "kernel_lumivane_overscan_overlay": the overlay, centred on the destination, composited over
/// the source by its alpha and an opacity.
class OverscanOverlayKernel : public Kernel {
 public:
  struct Options {
    float opacity = 1.0f;
    bool is_h_flipped = false;
    bool is_v_flipped = false;
  };

  OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& overlay, Options options,
                        bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  /// No textures yet, opacity 1, no mirroring, the built-in kernels.
  explicit OverscanOverlayKernel(const void* command_queue);
  ~OverscanOverlayKernel() override;

  void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
  /// In destination pixels; set by every setup.
  const math::float2& get_offset() const { return offset_; }
  void setup(CommandEncoder& encoder) override;

 private:
  void center_overlay();

  std::shared_ptr<TextureHolder> overlay_;
  Options options_;
  math::float2 offset_{0.0f, 0.0f};
};

}  // namespace lumivane
