/*
 * Binds shader parameters for three small stages: film expansion, film saturation and the final
 * blend with the untouched picture. The setup methods only translate state into shader values.
 */
#include "lumivane/processor/film_expand.hpp"
#include "lumivane/processor/film_saturation.hpp"
#include "lumivane/processor/output_blend.hpp"

namespace lumivane {

void FilmExpandKernel::setup(CommandEncoder& encoder) {
  const auto& expand = state_.expand;
  gpu::bind_parameters(encoder, kFilmExpandSignature,
                       {{"black_point", expand.blacks.value / 100.0f},
                        {"white_point", expand.whites.value / 100.0f},
                        {"impact", expand.value.impact},
                        {"mode", static_cast<std::int32_t>(expand.value.mode)}});
}

void FilmSaturationKernel::setup(CommandEncoder& encoder) {
  // The level is fixed at 0; only the saturation follows the state.
  gpu::bind_parameters(encoder, kFilmSaturationSignature,
                       {{"level", 0.0f}, {"saturation", state_.print_options.saturation.mapped()}});
}

// The base class gets the processed picture as its source, while `source_image` is the untouched
// one and may be null. The state is taken before the textures are used, so setup finds its opacity
// there.
OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source_image,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, kOutputBlendSignature.name, source, destination, wait_until_completed, library_path),
      state_(state),
      source_image_(source_image) {}

void OutputBlendKernel::setup(CommandEncoder& encoder) {
  // Without an untouched picture the processed one stands in for it, so the blend is a copy.
  gpu::bind_parameters(encoder, kOutputBlendSignature,
                       {{"source", source_image_ ? source_image_ : get_source()},
                        {"opacity", state_.output.opacity.mapped()}});
}

}  // namespace lumivane
