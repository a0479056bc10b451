/*
 * Produces film grain with a GPU kernel, either into a destination texture or into a plane buffer
 * given by the caller. The constructor picks the kernel signature, and process() follows the same
 * choice by testing planes_.bits. Both routes take their settings from option_arguments(), which
 * draws a random number from one process-wide engine, so repeated runs differ unless
 * film_grain_seed() has fixed the sequence.
 */
#include "lumivane/processor/film_grain_generator.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <random>

#include "lumivane/processor/texel_runs.hpp"
#include "shared/film_grain_run.h"

namespace lumivane {

namespace {

// Drawing a number changes the engine, so the mutex must be held around each use of engine or
// distribution.
struct GrainEngine {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
  std::uniform_real_distribution<double> distribution{0.0, 1.0};
};

GrainEngine& grain_engine() {
  static GrainEngine engine;
  return engine;
}

// Takes the value's fraction of its range and adds min: 2 in a range of 1 to 3 gives 0.5 + 1 =
// 1.5. A range of zero width gives min instead of dividing by zero.
float offset_normalized(const states::BoundedValue& v) {
  const float span = v.max - v.min;
  return (span == 0.0f ? 0.0f : (v.value - v.min) / span) + v.min;
}

}  // namespace

float film_grain_draw() {
  auto& e = grain_engine();
  std::lock_guard lock(e.mutex);
  return static_cast<float>(e.distribution(e.engine));
}

void film_grain_seed(std::uint32_t seed) {
  auto& e = grain_engine();
  std::lock_guard lock(e.mutex);
  e.engine.seed(seed);
  // Drops whatever the distribution may have kept from earlier draws, so the next values depend on
  // the seed alone.
  e.distribution.reset();
}

FilmGrainGenerator::Options FilmGrainGenerator::options_for(const states::Grain& grain) {
  Options o;
  o.is_clustered = 1;
  o.cluster_size = grain.cluster_size;
  // The raw value is held within 0.5 to 1.4, so a stored 2.0 reaches the kernel as 1.4.
  o.scale = std::clamp(grain.scale.value, 0.5f, 1.4f);
  o.colored = 1;
  // Uncolored grain is expressed by a color of 1.0, since the colored flag stays 1 in both cases.
  o.color = grain.is_colored ? offset_normalized(grain.color) : 1.0f;
  o.rotation = grain.rotation;
  return o;
}

// Bytes for three planes of 16-bit samples, with each row as long as the pitch macro gives for the
// width. The product is formed in std::size_t so that large frames do not wrap at 32 bits.
std::size_t GrainPlanes::length(std::uint32_t width, std::uint32_t height) {
  return std::size_t{3} * LMVN_GRAIN_PLANE_PITCH(std::size_t{width}) * height * sizeof(std::uint16_t);
}

FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, kFilmGrainGeneratorSignature.name, source, destination, wait_until_completed, library_path),
      options_(options) {}

// The base gets no destination texture here, so canvas.bits must be set for process() to take the
// planar route.
FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source, const GrainPlanes& canvas,
                                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kFilmGrainPlanarGeneratorSignature.name, source, nullptr, wait_until_completed,
             library_path),
      options_(options),
      planes_(canvas) {}

// Each call takes a new timer value from the shared engine, so call it once per launch to keep a
// seeded sequence in step.
std::vector<gpu::Argument> FilmGrainGenerator::option_arguments() const {
  return {{"is_clustered", options_.is_clustered},
          {"cluster_size", options_.cluster_size},
          {"scale", options_.scale},
          {"colored", options_.colored},
          {"color", options_.color},
          {"rotation", options_.rotation},
          {"timer", film_grain_draw()}};
}

void FilmGrainGenerator::process() {
  if (!planes_.bits) {
    launch_runs(*this, LMVN_GRAIN_RUN, LMVN_GRAIN_ROWS);
    return;
  }
  execute([&](CommandEncoder& encoder) {
    auto arguments = option_arguments();
    arguments.insert(arguments.end(), {{"inTexture", get_source()},
                                       {"canvas", planes_.bits},
                                       {"canvas_width", static_cast<std::int32_t>(planes_.width)},
                                       {"canvas_height", static_cast<std::int32_t>(planes_.height)}});
    gpu::bind(encoder, kFilmGrainPlanarGeneratorSignature, arguments);
    // Rounds up so that a partial run at the right or bottom edge is still covered: with a run of
    // 8, a width of 1921 gives 1928 / 8 = 241 groups.
    return CommandEncoder::Size{(planes_.width + LMVN_GRAIN_RUN - 1) / LMVN_GRAIN_RUN,
                                (planes_.height + LMVN_GRAIN_ROWS - 1) / LMVN_GRAIN_ROWS, 1};
  });
}

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kFilmGrainGeneratorSignature, option_arguments());
}

}  // namespace lumivane
