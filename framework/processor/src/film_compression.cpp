#include "lumivane/processor/film_compression.hpp"

namespace lumivane {

FilmCompression::FilmCompression(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_lumivane_film_compression", source, destination, wait_until_completed,
             library_path),
      record_(state.film_compression) {}

void FilmCompression::setup(CommandEncoder& encoder) {
  encoder.set(record_.impact.mapped(), 2);
  encoder.set(record_.range.mapped(), 3);
  encoder.set(record_.white_point.value / 100.0f, 4);
  encoder.set(record_.color_density.mapped(), 5);
}

}  // namespace lumivane
