#pragma once
// Scan grain (grain type 1): the grain of a scanned frame, computed at the output resolution in
// one pass over the softened picture.

#include <cstdint>
#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/processor/film_grain_generator.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kScanGrainSignature{"kernel_scan_grain", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "scale"},
    {"float", "amount"},
    {"float", "shadows"},
    {"float", "midtones"},
    {"float", "highlights"},
    {"float", "cluster_size"},
    {"uint", "colored"},
    {"float", "color"},
    {"float", "rotation"},
    {"float", "_timer"},
}};

/// "kernel_scan_grain"
class ScanGrainKernel : public Kernel {
 public:
  ScanGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  void update(const State& state);
  void set_state(const State& state) { update(state); }

  /// Without a source or a destination nothing is done.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  float softening_radius(std::size_t width, std::size_t height) const;
  /// The grain scale for a width x height output: tied to a 1920 x 1080 reference.
  float kernel_scale(std::size_t width, std::size_t height) const;

 private:
  State state_;
  states::CanvasSize canvas_;
  FilmGrainGenerator::Options options_;
};

/// A fresh draw in [0, 1) from the scan grain stages' own engine.
float scan_grain_draw();
void scan_grain_seed(std::uint32_t seed);

}  // namespace lumivane
