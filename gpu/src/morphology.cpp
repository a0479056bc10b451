#include "lumivane/gpu/morphology.hpp"

#include <utility>

#include "lumivane/gpu/memory.hpp"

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

void MorphKernel::process_planes(bool erode) {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination || passes_ == 0) return;
  if (source->get_width() != destination->get_width() || source->get_height() != destination->get_height()) {
    MorphKernel::process();
    return;
  }
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const std::size_t width = destination->get_width();
  const std::size_t height = destination->get_height();
  const auto size2 = [](std::size_t x, std::size_t y) {
    return gpu::Int2{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}};
  };
  const std::size_t bytes = width * height * 4 * sizeof(float);
  auto first = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::device_only);
  auto second = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::device_only);

  Function(queue, "kernel_morph_gather", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(source, 0);
    encoder.set(first, 1);
    encoder.set(size2(width, height), 2);
    return CommandEncoder::Size{width, height, 1};
  });
  Function rows(queue, "kernel_morph_rows", wait, library);
  const auto row_pass = [&](std::size_t w, std::size_t h) {
    rows.execute([&](CommandEncoder& encoder) {
      encoder.set(first, 0);
      encoder.set(second, 1);
      encoder.set(size2(w, h), 2);
      encoder.set(static_cast<std::int32_t>(size_), 3);
      encoder.set(static_cast<std::int32_t>(erode ? 1 : 0), 4);
      return CommandEncoder::Size{w, h, 1};
    });
    std::swap(first, second);
  };
  for (std::size_t pass = 0; pass < passes_; ++pass) {
    row_pass(width, height);
    row_pass(height, width);
  }
  Function(queue, "kernel_morph_store", wait, library).execute([&](CommandEncoder& encoder) {
    encoder.set(first, 0);
    encoder.set(destination, 1);
    return CommandEncoder::Size{width, height, 1};
  });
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
