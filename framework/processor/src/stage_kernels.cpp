#include "lumivane/processor/film_expand.hpp"
#include "lumivane/processor/film_saturation.hpp"
#include "lumivane/processor/output_blend.hpp"

namespace lumivane {

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, "kernel_film_expand", source, destination, wait_until_completed, library_path),
      state_(state) {}

void FilmExpandKernel::setup(CommandEncoder& encoder) {
  const auto& expand = state_.expand;
  encoder.set(expand.blacks.value / 100.0f, 2);
  encoder.set(expand.whites.value / 100.0f, 3);
  encoder.set(expand.value.impact, 4);
  encoder.set(static_cast<std::int32_t>(expand.value.mode), 5);
}

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed, library_path),
      state_(state) {}

void FilmSaturationKernel::setup(CommandEncoder& encoder) {
  encoder.set(0.0f, 2);
  encoder.set(state_.print_options.saturation.mapped(), 3);
}

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source_image,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, "kernel_lumivane_output_blend", source, destination, wait_until_completed, library_path),
      state_(state),
      source_image_(source_image) {}

void OutputBlendKernel::setup(CommandEncoder& encoder) {
  // Without an untouched picture the processed one stands in for it, so the blend is a copy.
  encoder.set(source_image_ ? source_image_ : get_source(), 2);
  encoder.set(state_.output.opacity.mapped(), 3);
}

}  // namespace lumivane
