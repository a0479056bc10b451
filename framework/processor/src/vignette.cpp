/*
 * Turns the vignette settings into the numbers its kernel takes and binds them. The arguments are
 * worked out in a function of the settings and frame size alone, which setup calls with the
 * source's size, or 0 x 0 when there is no source.
 */
#include "lumivane/processor/vignette.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumivane {

VignetteArguments vignette_arguments(const states::Vignette& vignette, std::size_t width, std::size_t height) {
  // Works on a copy, since the portrait scaling and the preview change values. At 1080 x 1920 the
  // gradient is multiplied by 0.5625.
  states::Vignette v = vignette;
  // A portrait frame measures the size against its narrower side.
  if (width < height && height > 0) v.gradient.value *= static_cast<float>(width) / static_cast<float>(height);
  // While the mask is shown or the centre is being moved, feather, exposure and opacity are
  // replaced by fixed values so the shape stands out.
  const bool preview = v.mask_view.mode || v.position.in_progress;
  if (preview) v.feather.value = v.feather.min;

  VignetteArguments a;
  const float g = v.gradient.mapped();
  const float f = v.feather.mapped();
  if (std::fabs(f) > std::numeric_limits<float>::epsilon()) {
    a.start = g - f;
    a.end = g + f;
  } else {
    // A zero feather still fades over a narrow band instead of a zero-width step.
    a.start = g - 0.0001f;
    a.end = g + 0.001f;
  }
  // From -1..1 to 0..1: a coordinate of 0 becomes 0.5, the middle.
  a.center = gpu::Float2{{(v.position.coord.x + 1.0f) / 2.0f, (v.position.coord.y + 1.0f) / 2.0f}};
  a.exposure = preview ? -3.0f : v.exposure.value;
  a.opacity = preview ? 1.0f : v.opacity.mapped();
  // A mapped ratio of 0.5 becomes 0.
  a.ratio = (v.ratio.mapped() - 0.5f) * 2.0f;
  return a;
}

void VignetteKernel::setup(CommandEncoder& encoder) {
  const auto source = get_source();
  const std::size_t width = source ? source->get_width() : 0;
  const std::size_t height = source ? source->get_height() : 0;
  const auto a = vignette_arguments(state_.vignette_options, width, height);
  gpu::bind_parameters(encoder, kVignetteSignature,
                       {{"center_point", a.center},
                        {"start_point", a.start},
                        {"end_point", a.end},
                        {"exposure", a.exposure},
                        {"ratio", a.ratio},
                        {"opacity", a.opacity},
                        // Outside the overscan stage the picture fills the frame: no gate to follow.
                        {"gate_height", std::int32_t{0}},
                        {"gate_offset_y", std::int32_t{0}},
                        {"gate_border_y", std::int32_t{0}},
                        {"gate_left", std::int32_t{0}},
                        {"gate_right", static_cast<std::int32_t>(width)}});
}

}  // namespace lumivane
