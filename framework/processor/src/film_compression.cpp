/*
 * Passes a source texture to a destination through one GPU kernel, steered by four values from the
 * state's film compression record. The constructor names the kernel from the same signature that
 * setup() binds against, so the two have to change together.
 */
#include "lumivane/processor/film_compression.hpp"

namespace lumivane {

FilmCompression::FilmCompression(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kFilmCompressionSignature.name, source, destination, wait_until_completed,
             library_path),
      record_(state.film_compression) {}

void FilmCompression::setup(CommandEncoder& encoder) {
  // white_point is divided by 100, so a value of 50 binds 0.5.
  gpu::bind_parameters(encoder, kFilmCompressionSignature,
                       {{"highlights_tone", record_.impact.mapped()},
                        {"highlights_threshold", record_.range.mapped()},
                        {"white_point", record_.white_point.value / 100.0f},
                        {"preserve_saturation", record_.color_density.mapped()}});
}

}  // namespace lumivane
