/*
 * Builds a bloom glow at a reduced working size and blends it over the full-size source. The
 * source is downsampled, edges are detected on the small copy, and an emitter stage thresholds,
 * masks, blurs and amplifies its highlights. The emitted light is then blended through the edge
 * mask, blurred again and composited into the destination together with the source. The stages
 * pass data through shared textures, some of them overwritten in place, so the order of the calls
 * decides what each stage reads.
 */
#include "lumivane/processor/film_bloom.hpp"

#include <algorithm>

#include "lumivane/gpu/edges.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/processor/film_grain.hpp"
#include "lumivane/processor/glow_working_desc.hpp"

namespace lumivane {

namespace {

// Only the descriptor is taken from the given texture, not its pixels, and the pointer must not be
// null.
std::shared_ptr<TextureHolder> like(const void* queue, const std::shared_ptr<TextureHolder>& texture) {
  return TextureHolder::Make(queue, texture->get_desc());
}

}  // namespace

// ---- Inverse mask ------------------------------------------------------------------------------

FilmBloomInverseMask::FilmBloomInverseMask(const void* command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination)
    : Kernel(command_queue, kGlowReversedEdgesSignature.name, source, destination), radius_(radius) {}

void FilmBloomInverseMask::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kGlowReversedEdgesSignature, {{"is_inverse", true}});
}

// The shader pass writes the mask into the destination, which the blur then softens in place by
// radius_. The check up front keeps the blur from running on a missing texture.
void FilmBloomInverseMask::process() {
  if (!get_source() || !get_destination()) return;
  Kernel::process();
  FastBlur(get_command_queue(), get_destination(), get_destination(), radius_, 0).process();
}

// ---- Emitter -----------------------------------------------------------------------------------

FilmBloomEmitterKernel::Options FilmBloomEmitterKernel::options_for(const states::Bloom& bloom) {
  const auto& thresholds = bloom.bloom.thresholds;
  const float span = thresholds.max - thresholds.min;
  // An empty range would divide by zero, so it counts as position 0, which gives a threshold of
  // 1.0.
  const float position = span == 0.0f ? 0.0f : (thresholds.upper_value - thresholds.min) / span;
  Options o;
  // Maps the position in reverse onto 1.0 down to 0.5: with min 0, max 100 and upper_value 25,
  // position is 0.25 and the threshold 0.5 + 0.5 * 0.75 = 0.875. Raising upper_value therefore
  // lowers the threshold.
  o.upper_threshold = 0.5f + 0.5f * (1.0f - position);
  o.diffusion_radius = bloom.bloom.diffusion_radius();
  o.brightness = bloom.bloom.brightness_amplify.mapped();
  // The mask's edge radius is a factor of the diffusion radius, so the mask softens in proportion
  // to the glow.
  o.inverse_mask_radius = bloom.bloom.inverse_mask.edge_radius * o.diffusion_radius;
  o.falloff = bloom.falloff.mapped();
  return o;
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, const Options& options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kGlowUpperThresholdSignature.name, source, destination, wait_until_completed, library_path),
      options_(options) {
  // With a null source the mask stays empty, and process() allocates it once a source is there.
  if (source) inverse_mask_ = like(command_queue, source);
}

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kGlowUpperThresholdSignature,
                       {{"upper", options_.upper_threshold}, {"falloff", options_.falloff}});
}

void FilmBloomEmitterKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const auto& path = get_library_path();
  // The mask texture is kept between runs and replaced only when the source's descriptor no longer
  // matches it.
  if (!inverse_mask_ || !(inverse_mask_->get_desc() == source->get_desc())) inverse_mask_ = like(queue, source);

  Kernel::process();
  // The mask must be taken from the thresholded image before the next line blurs that image in
  // place; after it, the mask would follow the spread glow instead of the highlights.
  FilmBloomInverseMask(queue, options_.inverse_mask_radius, destination, inverse_mask_).process();
  FastBlur(queue, destination, destination, options_.diffusion_radius, 0, wait, path).process();
  // The two per-texel passes go through a texture of their own: no pass writes what it reads.
  auto bright = like(queue, destination);
  run_glow_pass(queue, kGlowBrightnessSignature, wait, path, bright,
                {{"source", destination}, {"destination", bright}, {"level", options_.brightness * 2.5f}});
  run_glow_pass(queue, kGlowBlendInverseMaskSignature, wait, path, destination,
                {{"source", bright}, {"destination", destination}, {"inverse", inverse_mask_}});
}

// ---- Bloom -------------------------------------------------------------------------------------

FilmBloomKernel::FilmBloomKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, LMVN_BoxAverage),
      state_(state),
      destination_(destination),
      wait_(wait_until_completed),
      library_path_(library_path) {}

// The base class was given a null destination, so the output is read from destination_ here and
// not through get_destination().
void FilmBloomKernel::process() {
  const auto source = get_source();
  const auto destination = destination_;
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const auto& b = state_.bloom_options;

  // One descriptor serves all four intermediates, so the passes between them work at equal size.
  const TextureDesc desc = glow_working_desc(*source, b.basic_size);
  auto reduced = TextureHolder::Make(queue, desc);
  auto glow = TextureHolder::Make(queue, desc);
  auto edges = TextureHolder::Make(queue, desc);
  auto emitted = TextureHolder::Make(queue, desc);

  // The stage's own destination replaces the resampler's, so the reduction runs as a resampler
  // of its own, with the library's defaults as the base has them.
  ResampleKernel(queue, source, reduced, LMVN_BoxAverage).process();

  EdgesDetector::Options edge_options;
  edge_options.details = b.edges_mask.details_radius.mapped();
  edge_options.smoothing = b.edges_mask.edge_radius;
  edge_options.radius = b.edges_mask.edge_width;
  edge_options.edge_strength = b.edges_mask.edge_strength;
  EdgesDetector(queue, edge_options, reduced, edges).process();

  FilmBloomEmitterKernel(queue, FilmBloomEmitterKernel::options_for(b), reduced, emitted).process();
  // From here reduced holds the blended light instead of the downsampled image, so the edge
  // detector and the emitter, which both read that image, have to run first.
  run_glow_pass(queue, kGlowMaskBlenderSignature, wait_, library_path_, reduced,
                {{"source", emitted}, {"destination", reduced}, {"mask", edges}});
  // This radius comes from the outer bloom options, while the emitter's own blur uses the one in
  // the nested bloom settings.
  FastBlur(queue, reduced, glow, b.diffusion_radius(), 0).process();

  // Without an overscan mask a placeholder texture is bound, so the blender has a texture for that
  // slot in both cases.
  const auto overscan = overscan_mask_ ? overscan_mask_ : impl::no_mask_texture(queue, source);
  run_glow_pass(queue, kGlowBlenderSignature, wait_, library_path_, destination,
                {{"glow", glow},
                 {"destination", destination},
                 {"source", source},
                 {"mask", emitted},
                 {"mode", b.mask_view.mode},
                 {"lights_mask_level", b.lights_mask_level.mapped()},
                 {"impact", b.impact.mapped()},
                 {"saturation", b.saturation.mapped()},
                 {"overscan_mask", overscan}});
}

}  // namespace lumivane
