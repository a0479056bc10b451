#include "lumivane/gpu/morphology.hpp"

namespace lumivane {

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      passes_(passes) {}

void MorphKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination || passes_ == 0) return;
  TextureDesc desc = destination->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  desc.mem_flags = TextureDesc::temporary;
  desc.label = "Morphology line texture";
  const auto temporary = TextureHolder::Make(get_command_queue(), desc);

  const auto launch = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                          gpu::Int2 step) {
    execute([&](CommandEncoder& encoder) {
      encoder.set(from, 0);
      encoder.set(to, 1);
      encoder.set(static_cast<std::int32_t>(size_), 2);
      encoder.set(step, 3);
      return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
  };
  auto input = source;
  for (std::size_t pass = 0; pass < passes_; ++pass) {
    launch(input, temporary, gpu::Int2{{1, 0}});
    launch(temporary, destination, gpu::Int2{{0, 1}});
    input = destination;
  }
}

DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                           bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, passes, wait_until_completed,
                  library_path) {}

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                         bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, passes, wait_until_completed,
                  library_path) {}

SaturationAverage::SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                                     bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, passes,
                  wait_until_completed, library_path) {}

}  // namespace lumivane
