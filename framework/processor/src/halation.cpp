/*
 * Adds a halation glow around bright areas, building it from a reduced copy of the source.
 * process() derives a highlight mask and a contrast layer, blurs both, and combines them with the
 * full source in a last pass into destination_. The working textures are reused between steps, so
 * the order of the passes matters. The stage does nothing without a source and a destination.
 */
#include "lumivane/processor/halation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/blend.hpp"
#include "lumivane/gpu/morphology.hpp"
#include "lumivane/gpu/unary_kernel.hpp"
#include "lumivane/processor/film_grain.hpp"
#include "lumivane/processor/glow_working_desc.hpp"

namespace lumivane {

namespace {

// Sets a separate log-linear slope for each color channel and a slope of 0 for the fourth. In both
// uses below red has the steepest slope and blue the lowest.
ChannelTransform glow_transform(float red_slope, float green_slope, float blue_slope) {
  ChannelTransform t;
  t.type = LMVN_log_linear;
  t.slope = gpu::Float4{{red_slope, green_slope, blue_slope, 0.0f}};
  t.offset = gpu::Float4{{1.0f, 1.0f, 1.0f, 0.0f}};
  t.transform = {1, 1, 0, 0};
  t.direction = LMVN_Forward;
  t.input_enabled = t.output_enabled = true;
  return t;
}

}  // namespace

// The resampler base gets no destination. The real one is kept in destination_, where the final
// pass picks it up.
HalationKernel::HalationKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, LMVN_Bilinear, wait_until_completed, library_path),
      state_(state),
      destination_(destination) {}

// Scales the local part with the working height, while the global part is added unscaled. With
// height and basic_size both 1080 and smoothness 0, n is 1; local 2 and global 1 then give r1 =
// 2.7734, and a hue of 0.5 gives r2 = 1.3867.
std::array<float, 2> HalationKernel::diffusion_radii(float height) const {
  const auto& h = state_.halation_options;
  // Replaces a size of zero or less by 1, so the division below stays defined.
  const float basic = h.basic_size > 0.0f ? h.basic_size : 1.0f;
  const float n = height / basic * (1.0f + h.smoothness.mapped() / 3.0f);
  const float r1 = h.local_diffusion.mapped() * n + h.global_diffusion.mapped() * 0.7734f;
  return {r1, r1 * h.hue.mapped()};
}

void HalationKernel::process() {
  const auto source = get_source();
  const auto destination = destination_;
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const auto& path = get_library_path();
  const auto& h = state_.halation_options;

  // The stage never works above the source resolution.
  const TextureDesc desc = glow_working_desc(*source, h.basic_size);
  auto reduced = TextureHolder::Make(queue, desc);
  auto highlight_mask = TextureHolder::Make(queue, desc);
  auto glow = TextureHolder::Make(queue, desc);
  // Blends read their inputs with bicubic neighbourhoods, so they write to a texture of their own.
  auto scratch = TextureHolder::Make(queue, desc);

  const float power = h.power.mapped();
  const float smoothness = h.smoothness.mapped();
  const float low = h.exposure.low.mapped();
  const float high = h.exposure.high.mapped();

  // The stage's own destination replaces the resampler's, so the reduction runs as a resampler of
  // its own with this stage's settings.
  ResampleKernel(queue, source, reduced, LMVN_Bilinear, wait, path).process();
  // The glow texture serves as temporary space for the eroded image here; the contrast pass
  // overwrites it later.
  ErodeKernel(queue, reduced, glow, 1, 1, wait, path).process();
  BlendKernel(queue, reduced, scratch, glow, nullptr, smoothness, LMVN_Normal, LMVN_Bicubic).process();
  // From here on reduced names the blended result, and scratch is free for the second blend.
  std::swap(reduced, scratch);

  run_glow_pass(queue, kHalationMaskSignature, wait, path, highlight_mask,
                {{"source", source}, {"destination", highlight_mask}, {"low", low}, {"high", high}});
  // A lower high point widens the mask: 1 gives 4, 0.5 gives floor(1.5) + 4 = 5, and 0 gives 7.
  // The bound keeps the size in proportion to a very small working texture.
  const int dilation =
      bounded_size(std::floor((1.0f - high) * 3.0f) + 4.0f, static_cast<int>(longer_side(*highlight_mask)));
  DilateKernel(queue, highlight_mask, highlight_mask, dilation, 1, wait, path).process();

  const auto [r1, r2] = diffusion_radii(static_cast<float>(desc.height));
  // Power steepens red and green but leaves blue at 4, so raising it moves the balance away from
  // blue.
  const auto t1 = glow_transform(6.35f * (power + 1.0f), 4.35f * (power + 1.0f), 4.0f);
  const auto t2 = glow_transform(3.35f, 2.35f, 1.0f);
  GaussianBlur first(queue, highlight_mask, highlight_mask, {r1, r2, 0.0f, 0.0f}, t1, LMVN_ADDRESS_CLAMP, 1e-8f, wait,
                     path);
  first.process();

  // Must read reduced before the erosion further down changes it.
  run_glow_pass(queue, kHalationContrastSignature, wait, path, glow,
                {{"source", reduced}, {"destination", glow}, {"low", low}, {"high", high}});
  // Blurs the glow with the same radii and transform as the mask, by running the same blur object
  // on other textures.
  first.process(glow, glow);
  // The second blur widens with power: r1 = 2 at a power of 0.5 gives a radius of 3.
  GaussianBlur(queue, glow, glow, {r1 * (power + 1.0f), r2 * (power + 1.0f), 0.0f, 0.0f}, t2, LMVN_ADDRESS_CLAMP, 1e-8f,
               wait, path)
      .process();

  ErodeKernel(queue, reduced, reduced, 1, 1, wait, path).process();
  // Starts from the full source again, with the eroded image blended in by smoothness, to form the
  // layer that the final pass reads as resampled.
  BlendKernel(queue, source, scratch, reduced, nullptr, smoothness, LMVN_Normal, LMVN_Bicubic).process();
  std::swap(reduced, scratch);

  const auto overscan = overscan_mask_ ? overscan_mask_ : impl::no_mask_texture(queue, source);
  // Never below 1 with a power inside its range; a stored value below it must not divide by 0.
  const float spread = power - h.power.out_min + 1.0f;
  run_glow_pass(queue, kHalationLayerSignature, wait, path, destination,
                {{"source", source},
                 {"destination", destination},
                 {"resampled", reduced},
                 {"halation", glow},
                 {"halation_mask", highlight_mask},
                 {"mask_mode", h.mask_view.mode},
                 {"impact", h.opacity.mapped()},
                 {"threshold", h.exposure.threshold.mapped()},
                 {"low", low},
                 {"high", high},
                 {"scattering", h.global_diffusion.mapped()},
                 {"scattering_amp", spread > 0.0f ? 1.0f / spread : 1.0f},
                 {"defringe", h.blue_compensation.mapped()},
                 {"power", power},
                 {"overscan_mask", overscan}});
}

}  // namespace lumivane
