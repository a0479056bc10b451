/*
 * Adds scanner grain to a picture in two steps: the source is softened into a temporary texture,
 * then the grain shader runs on that texture and writes the destination. Strength, size and tone
 * settings come from the state stored by update, with both radius and scale adapted to the output
 * size. A random number shared across kernels varies the pattern with each binding, and
 * scan_grain_seed makes that sequence repeatable.
 */
#include "lumivane/processor/scan_grain.hpp"

#include <algorithm>
#include <mutex>
#include <random>

#include "lumivane/processor/film_grain.hpp"

namespace lumivane {

namespace {

// One engine serves all callers, so the mutex has to cover both drawing and seeding. It starts
// from a random seed until scan_grain_seed sets one.
struct ScanEngine {
  std::mutex mutex;
  std::mt19937 engine{std::random_device{}()};
  std::uniform_real_distribution<double> distribution{0.0, 1.0};
};

ScanEngine& scan_engine() {
  static ScanEngine engine;
  return engine;
}

}  // namespace

float scan_grain_draw() {
  auto& e = scan_engine();
  std::lock_guard lock(e.mutex);
  // The double lies below 1, but rounding it to float can give exactly 1.
  return static_cast<float>(e.distribution(e.engine));
}

void scan_grain_seed(std::uint32_t seed) {
  auto& e = scan_engine();
  std::lock_guard lock(e.mutex);
  e.engine.seed(seed);
  // Drops anything the distribution may have kept from earlier draws, so the sequence depends on
  // the seed alone.
  e.distribution.reset();
}

ScanGrainKernel::ScanGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kScanGrainSignature.name, source, destination, wait_until_completed, library_path),
      canvas_(state.grain_options.canvas_size) {
  update(state);
}

void ScanGrainKernel::update(const State& state) {
  state_ = state;
  options_ = FilmGrainGenerator::options_for(state.grain_options);
}

float ScanGrainKernel::softening_radius(std::size_t width, std::size_t height) const {
  const auto& g = state_.grain_options;
  const float e = grain::canvas_scale(canvas_, width, height);
  // A canvas scale of 0 or less yields no softening rather than a division by zero; the clamp
  // below also turns a negative size into 0.
  const float base = e > 0.0f ? g.scale.offset_normalized() * g.resolution_factor.mapped() / e : 0.0f;
  return std::max(0.0f, base) * 1.87f * grain::curve(g.amount);
}

float ScanGrainKernel::kernel_scale(std::size_t width, std::size_t height) const {
  // The larger ratio wins, so wide and tall pictures are both measured by their more demanding
  // side. 3840 x 2160 gives 2; 1080 x 1920 gives about 1.78 from its height.
  const float reference = std::max(static_cast<float>(width) / 1920.0f, static_cast<float>(height) / 1080.0f);
  return reference * state_.grain_options.scale.offset_normalized() * 2.4f;
}

void ScanGrainKernel::setup(CommandEncoder& encoder) {
  const auto destination = get_destination();
  const std::size_t width = destination ? destination->get_width() : 0;
  const std::size_t height = destination ? destination->get_height() : 0;
  const auto& g = state_.grain_options;
  gpu::bind_parameters(encoder, kScanGrainSignature,
                       {{"scale", kernel_scale(width, height)},
                        {"amount", grain::curve(g.amount) * 0.5f},
                        {"shadows", grain::curve(g.shadows)},
                        {"midtones", grain::curve(g.midtones)},
                        {"highlights", grain::curve(g.highlights)},
                        {"cluster_size", options_.cluster_size},
                        {"colored", options_.colored},
                        {"color", options_.color},
                        {"rotation", options_.rotation},
                        {"_timer", scan_grain_draw()}});
}

void ScanGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  auto desc = destination->get_desc();
  desc.pixel_format = TextureDesc::rgba32float;
  desc.mem_flags = TextureDesc::temporary;
  // The softened picture goes to a texture of its own: the grain pass never reads what it writes.
  auto softened = TextureHolder::Make(get_command_queue(), desc);
  impl::soften(*this, state_.grain_options, softening_radius(destination->get_width(), destination->get_height()),
               source, softened);
  const auto original_source = source;
  // The base class reads the kernel's own source, so the softened texture is swapped in for the
  // pass. The original is put back afterwards, or the next call would soften an already softened
  // picture.
  Kernel::set_source(softened);
  Kernel::process();
  Kernel::set_source(original_source);
}

}  // namespace lumivane
