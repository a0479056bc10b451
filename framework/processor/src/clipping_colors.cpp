/*
 * Runs the clipping-colours kernel with a low and a high setting taken from the stage's options.
 * The options are read at launch, so values set after construction apply from the next run.
 */
#include "lumivane/processor/clipping_colors.hpp"

namespace lumivane {

ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, const Options& options,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kClippingColorsSignature.name, source, destination, wait_until_completed, library_path),
      options_(options) {}

// Starts from the default options; the film chain builds the stage this way and hands over the
// State's low and high in its update, before the first run.
ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed, const std::string& library_path)
    : ClippingColorsKernel(command_queue, Options{}, source, destination, wait_until_completed, library_path) {}

void ClippingColorsKernel::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kClippingColorsSignature, {{"low", options_.low}, {"high", options_.high}});
}

}  // namespace lumivane
