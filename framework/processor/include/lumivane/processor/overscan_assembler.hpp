#pragma once
// The gate layer of one overscan run: the gate's edge parts and perforation strips from the gates
// cache, composited in one pass with the perforation mask beside them.

#include <memory>
#include <string>

#include "lumivane/framework/gate.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/state/frame.hpp"
#include "shared/overscan_params.h"

namespace lumivane {

/// What the assembler starts from: no offsets, both strips and the layer fully opaque.
overscan_params_t default_overscan_params();

inline constexpr gpu::KernelSignature kOverscanAssembleSignature{"kernel_lumivane_overscan", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__read_only image2d_t", "gate_left"},
    {"__read_only image2d_t", "gate_right"},
    {"__read_only image2d_t", "gate_top"},
    {"__read_only image2d_t", "gate_bottom"},
    {"__read_only image2d_t", "perforation_left"},
    {"__read_only image2d_t", "perforation_right"},
    {"__write_only image2d_t", "damage_mask"},
    {"__global const overscan_params_t*", "params"},
}};

/// "kernel_lumivane_overscan". Source and destination are the layer; the source is never read.
class OverscanAssembleKernel : public Kernel {
 public:
  OverscanAssembleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& gate_left,
                         const std::shared_ptr<TextureHolder>& gate_right,
                         const std::shared_ptr<TextureHolder>& gate_top,
                         const std::shared_ptr<TextureHolder>& gate_bottom,
                         const std::shared_ptr<TextureHolder>& perforation_left,
                         const std::shared_ptr<TextureHolder>& perforation_right, overscan_params_t params,
                         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  ~OverscanAssembleKernel() override;

  void process() override;
  using Kernel::process;
  /// Empty until the first process, which makes it with the destination's description.
  std::shared_ptr<TextureHolder>& get_damage_mask() { return damage_mask_; }

 private:
  overscan_params_t params_;
  std::shared_ptr<TextureHolder> gate_left_, gate_right_, gate_top_, gate_bottom_;
  std::shared_ptr<TextureHolder> perforation_left_, perforation_right_;
  std::shared_ptr<TextureHolder> damage_mask_;
  std::shared_ptr<MemoryHolder> params_buffer_;
};

class OverscanAssembler {
 public:
  struct GateLayer {
    std::shared_ptr<TextureHolder> layer;
    std::shared_ptr<TextureHolder> mask;
  };

  /// Only the target's description and command queue are used.
  OverscanAssembler(const std::shared_ptr<TextureHolder>& target,
                    const std::shared_ptr<OverscanBundleDefinition>& gate, const states::Overscan& state);

  /// Empty when the gates cache has no frame for the gate or a part is missing.
  std::shared_ptr<GateLayer> assemble();

  /// The block for a right perforation strip `perforation_width` wide on a gate frame
  /// `frame_width` wide.
  static overscan_params_t make_params(const OverscanBundleDefinition& gate, const states::Overscan& state,
                                       std::size_t perforation_width, std::size_t frame_width);

 private:
  std::shared_ptr<TextureHolder> target_;
  std::shared_ptr<OverscanBundleDefinition> gate_;
  states::Overscan state_;
};

}  // namespace lumivane
