#pragma once
// Source boost: camera exposure compensation and the developer (contrast around a midtone point,
// colour contrast, chroma boost).

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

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
class SourceBoost : public Kernel {
 public:
  SourceBoost(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
              const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace lumivane
