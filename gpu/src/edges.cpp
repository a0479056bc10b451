/*
 * Draws an edge mask from a picture by chaining several GPU passes. The source is blurred, reduced
 * to a plane of luminance, differentiated into a half-float mask, smoothed, and resampled into the
 * destination. One FastBlur serves both blurs, so its radius is changed between them.
 */
#include "lumivane/gpu/edges.hpp"

#include <algorithm>
#include <cmath>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/resample.hpp"

namespace lumivane {

EdgesDetector::EdgesDetector(const void* command_queue, const Options& options,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, kDerivativeEdgesSignature.name, source, destination, wait_until_completed, library_path),
      options_(options) {}

void EdgesDetector::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  // The neighbourhood is read with mirrored repeat, whose period is two sides of the picture: a
  // spacing beyond that repeats a nearer one, and NaN or an infinity would index no texel at all.
  const float side = 2.0f * static_cast<float>(longer_side(*source));
  // NaN is replaced first because std::clamp would hand it through. If the longer side is 1920,
  // the limit is 3840 and a radius of 5000 becomes 3840.
  const float radius = std::isnan(options_.radius) ? 0.0f : std::clamp(options_.radius, -side, side);

  // The mask takes the source's size, not the destination's; the last resample bridges any
  // difference.
  TextureDesc desc = source->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  desc.label = "Edges mask";
  const auto mask = TextureHolder::Make(queue, desc);

  // More detail means less blur: details of 1 gives radius 1, 0.5 gives 8.5 and 0 gives 16. The
  // textures are null because each process call supplies its own.
  FastBlur blur(queue, nullptr, nullptr, (1.0f - options_.details) * 15.0f + 1.0f, 0, wait, library);
  {
    // The derivative reads only luminance: it is taken once per texel of the blurred picture.
    const auto blurred = make_texture(source->get_width(), source->get_height(), 1);
    blur.process(source, blurred);
    const std::size_t width = blurred->get_width();
    const std::size_t height = blurred->get_height();
    // Holds one float per texel, so 1920 by 1080 takes 8,294,400 bytes.
    const auto luma = MemoryHolder::Make(queue, nullptr, width * height * sizeof(float), MemoryHolder::device_only);
    Function(queue, kEdgesLumaSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kEdgesLumaSignature, {{"source", blurred}, {"plane", luma}});
      return CommandEncoder::Size{width, height, 1};
    });
    Function(queue, kDerivativeEdgesLumaSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kDerivativeEdgesLumaSignature,
                {{"plane", luma},
                 {"source_size", gpu::Int2{{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}}},
                 {"destination", mask},
                 {"radius", radius},
                 {"edgeStrength", options_.edge_strength}});
      return CommandEncoder::Size{mask->get_width(), mask->get_height(), 1};
    });
  }
  // Must come after the first blur, since it replaces the weights that blur uses.
  blur.set_radius(options_.smoothing);
  // Blurring onto itself works because FastBlur gathers its input into a separate plane before it
  // stores anything.
  blur.process(mask, mask);
  ResampleKernel(queue, mask, destination, LMVN_Bilinear, wait, library).process();
}

}  // namespace lumivane
