/*
 * Resamples a texture with the kernel picked by mode, first copying the source to a temporary
 * texture when source and destination are the same holder, so that the kernel does not read texels
 * it has already written.
 */
#include "lumivane/gpu/resample.hpp"

#include <array>
#include <stdexcept>

#include "lumivane/platform/scope_guard.hpp"

namespace lumivane {

namespace {
const std::array<std::string, 4> kInterpolationKernels = {kBilinearSignature.name, kBicubicSignature.name,
                                                          kSmoothBicubicSignature.name, kBoxAverageSignature.name};
}  // namespace

// The mode indexes the table: 0 to 3 are valid, and anything else throws before the Kernel base is
// built.
const std::string& interpolation_kernel_name(int mode) {
  if (mode < 0 || mode >= static_cast<int>(kInterpolationKernels.size())) {
    throw std::invalid_argument("Unknown interpolation mode: " + std::to_string(mode));
  }
  return kInterpolationKernels[static_cast<std::size_t>(mode)];
}

ResampleKernel::ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, int mode,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, interpolation_kernel_name(mode), source, destination, wait_until_completed,
             library_path) {}

void ResampleKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || source != destination) {
    Kernel::process();
    return;
  }
  TextureDesc desc = source->get_desc();
  desc.mem_flags = TextureDesc::temporary;
  const auto copy = TextureHolder::Make(get_command_queue(), desc);
  PassKernel(get_command_queue(), source, copy, get_wait_completed(), get_library_path()).process();
  set_source(copy);
  // Restores the source even if Kernel::process() throws; otherwise the next call would read this
  // copy instead of the caller's texture.
  const OnExit restore([&] { set_source(source); });
  Kernel::process();
}

}  // namespace lumivane
