#pragma once
// The film-gate stage: frames the picture in a film gate's picture area, applies the vignette in
// the frame's geometry, draws the gate's edges and perforation strips over it and publishes the
// perforation mask for the film stages that follow.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/processor/overscan_mask.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

class OverscanKernel;

namespace impl {
struct OverscanKernelImpl {
  OverscanKernel* kernel;
  State state;
};

/// Drops the one-texel zero textures the overscan stage keeps per queue and format.
void release_zero_texels();
}  // namespace impl

/// Where the picture goes in the gate for a working picture of `target_width` x `target_height`.
struct OverscanPlacement {
  /// Fit, zoom and lens scale of the gate frame.
  float fit = 1.0f;
  float zoom = 1.0f;
  float lens = 1.0f;
  /// The mapped offsets, exchanged for a turned frame.
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  /// The picture's shift in normalised units.
  float shift_x = 0.0f;
  float shift_y = 0.0f;
};

struct OverscanBundleDefinition;

/// Geometry of the picture in the gate; the picture area is measured against the target.
OverscanPlacement overscan_placement(const OverscanBundleDefinition& gate, const states::Overscan& overscan,
                                     const TextureDesc& target);

/// Falls back to the vignette or a copy when overscan is off, the gate is unknown or no gate
/// layer can be built; it then publishes no mask.
class OverscanKernel : public PassKernel, public OverscanMask {
 public:
  OverscanKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                 const std::string& library_path = {});
  ~OverscanKernel() override;

  void set_state(const State& state);
  void process() override;
  using Kernel::process;

 private:
  void fallback();
  std::shared_ptr<impl::OverscanKernelImpl> impl_;
};

}  // namespace lumivane
