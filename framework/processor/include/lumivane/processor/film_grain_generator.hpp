#pragma once
// The grain generator: a field of gradient noise centred on 0.5, seeded afresh at every launch
// so the grain never repeats, and the options both grain stages derive from the State.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

/// The generator's own parameters, which follow its source and canvas.
inline constexpr gpu::Parameter kFilmGrainGeneratorOptions[] = {
    {"uint", "is_clustered"},
    {"float", "cluster_size"},
    {"float", "scale"},
    {"uint", "colored"},
    {"float", "color"},
    {"float", "rotation"},
    {"float", "timer"},
};

/// The picture and a grain canvas image; a grain canvas of planes (`GrainPlanes`).
inline constexpr gpu::Parameter kFilmGrainGeneratorImages[] = {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
};
inline constexpr gpu::Parameter kFilmGrainGeneratorPlanes[] = {
    {"__read_only image2d_t", "inTexture"},
    {"__global ushort*", "canvas"},
    {"int", "canvas_width"},
    {"int", "canvas_height"},
};

inline constexpr gpu::KernelSignature kFilmGrainGeneratorSignature{
    "kernel_film_grain_generator", gpu::join(kFilmGrainGeneratorImages, kFilmGrainGeneratorOptions)};

/// The generator into a grain canvas of planes.
inline constexpr gpu::KernelSignature kFilmGrainPlanarGeneratorSignature{
    "kernel_film_grain_planar_generator", gpu::join(kFilmGrainGeneratorPlanes, kFilmGrainGeneratorOptions)};

/// A grain canvas of three planes of half floats, red, green and blue, in one device buffer, each
/// row a whole number of runs long: the canvas of CPU devices, whose images cost several times the
/// same traffic through a buffer.
struct GrainPlanes {
  std::shared_ptr<MemoryHolder> bits;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  /// The bytes of the planes of a width x height canvas.
  static std::size_t length(std::uint32_t width, std::uint32_t height);
};

/// "kernel_film_grain_generator", or "kernel_film_grain_planar_generator" into a canvas of planes.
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

  /// The generator into a canvas of planes; the source is the picture.
  FilmGrainGenerator(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                     const GrainPlanes& canvas, bool wait_until_completed = kDefaultWaitCompleted,
                     const std::string& library_path = {});

  /// One launch over the canvas, a work item per block of runs of texels along its rows.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;
  const Options& get_options() const noexcept { return options_; }

 private:
  /// The options' arguments, with a fresh draw of the timer.
  std::vector<gpu::Argument> option_arguments() const;

  Options options_;
  GrainPlanes planes_;
};

/// A fresh draw in [0, 1) from the process-wide grain engine (serialised across threads).
float film_grain_draw();
/// Restarts the process-wide grain engine from `seed`, so a run can be reproduced.
void film_grain_seed(std::uint32_t seed);

}  // namespace lumivane
