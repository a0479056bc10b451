#pragma once
// Source boost: camera exposure compensation and the developer (contrast around a midtone point,
// colour contrast, chroma boost).

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kSourceBoostSignature{"kernel_lumivane_source_boost", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "exposure"},
    {"float", "gain"},
    {"float", "base_line_in"},
    {"float", "gain_color"},
    {"float", "color_boost"},
    {"LMVN_BOOL", "developer_enabled"},
}};

/// "kernel_lumivane_source_boost"
class SourceBoost : public StateKernel<kSourceBoostSignature> {
 public:
  using StateKernel::StateKernel;

  void setup(CommandEncoder& encoder) override;
};

}  // namespace lumivane
