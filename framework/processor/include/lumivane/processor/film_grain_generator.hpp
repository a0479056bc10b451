#pragma once
// The grain generator: a field of gradient noise centred on 0.5, seeded afresh at every launch
// so the grain never repeats, and the options both grain stages derive from the State.

#include <cstdint>
#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmGrainGeneratorSignature{"kernel_film_grain_generator", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"uint", "is_clustered"},
    {"float", "cluster_size"},
    {"float", "scale"},
    {"uint", "colored"},
    {"float", "color"},
    {"float", "rotation"},
    {"float", "timer"},
}};

/// "kernel_film_grain_generator"
class FilmGrainGenerator : public Kernel {
 public:
  struct Options {
    std::uint32_t is_clustered = 1;
    float cluster_size = 1.6f;
    float scale = 1.0f;
    std::uint32_t colored = 1;
    float color = 1.0f;
    float rotation = 1.0f;
  };

  /// The options of the grain record, as both grain stages fill them.
  static Options options_for(const states::Grain& grain);

  FilmGrainGenerator(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// One launch over the destination, a work item per run of texels along a row.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;
  const Options& get_options() const noexcept { return options_; }

 private:
  Options options_;
};

/// A fresh draw in [0, 1) from the process-wide grain engine (serialised across threads).
float film_grain_draw();
/// Restarts the process-wide grain engine from `seed`, so a run can be reproduced.
void film_grain_seed(std::uint32_t seed);

}  // namespace lumivane
