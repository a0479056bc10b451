/*
 * Applies line filters to an image in two directions, pass after pass. MorphKernel::process()
 * works on textures, going along x into a temporary and along y into the destination.
 * process_planes() gathers the pixels into a buffer, runs a row kernel between two buffers that
 * swap roles, and stores the result in the destination. Both limit the radius through reach(), and
 * the derived classes only choose the kernel name.
 */
#include "lumivane/gpu/morphology.hpp"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/memory.hpp"

namespace lumivane {

namespace {

constexpr gpu::SignatureView kLineKernels[] = {kDilateSignature, kErodeSignature, kSaturationAverageSignature};

// Any kernel name is accepted at construction; one outside the table throws here, when process()
// runs.
gpu::SignatureView line_kernel(const std::string& kernel_name) {
  for (const auto& signature : kLineKernels) {
    if (kernel_name == signature.name) return signature;
  }
  throw std::invalid_argument("Not a line kernel: " + kernel_name);
}

}  // namespace

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      passes_(passes) {}

// Limits the radius to 0 or more and to the source's longer side: with a side of 1920, a size of
// 5000 becomes 1920 and -3 becomes 0. The INT_MAX / 2 bound keeps the cast in range and leaves
// room for a full window, since 2 * 1073741823 + 1 is exactly INT_MAX.
int MorphKernel::reach(const TextureHolder& source) const {
  return std::clamp(size_, 0, static_cast<int>(std::min<std::size_t>(longer_side(source), INT_MAX / 2)));
}

void MorphKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  // With zero passes the destination is left untouched; the source is not copied into it.
  if (!source || !destination || passes_ == 0) return;
  const int size = reach(*source);
  // Starting from the destination's description gives the temporary the same size, while its
  // format is half float whatever the destination's is.
  TextureDesc desc = destination->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  desc.mem_flags = TextureDesc::temporary;
  desc.label = "Morphology line texture";
  const auto temporary = TextureHolder::Make(get_command_queue(), desc);

  const gpu::SignatureView signature = line_kernel(get_name());
  const auto launch = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                          gpu::Int2 step) {
    execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, signature,
                {{"source", from}, {"destination", to}, {"size", static_cast<std::int32_t>(size)}, {"step", step}});
      return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
  };
  // Only the first pass reads the source; later ones continue from the destination. Going through
  // the temporary means that no launch reads the texture it writes. Three passes make six
  // launches.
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
  // The planes hold one cell per destination pixel, so textures of different sizes take the
  // texture path. The qualified call stays in this class even if a derived process() is what
  // called here. On that path the kernel's name picks the operation and `erode` has no effect.
  if (source->get_width() != destination->get_width() || source->get_height() != destination->get_height()) {
    MorphKernel::process();
    return;
  }
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  const std::size_t width = destination->get_width();
  const std::size_t height = destination->get_height();
  const int size = reach(*source);
  const auto size2 = [](std::size_t x, std::size_t y) {
    return gpu::Int2{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}};
  };
  // Four floats per pixel: 1920x1080 needs 33177600 bytes. The product is the same with the sides
  // exchanged, so each buffer fits both row passes.
  const std::size_t bytes = width * height * 4 * sizeof(float);
  auto first = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::device_only);
  auto second = MemoryHolder::Make(queue, nullptr, bytes, MemoryHolder::device_only);

  Function(queue, kMorphGatherSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kMorphGatherSignature, {{"source", source}, {"plane", first}, {"size", size2(width, height)}});
    return CommandEncoder::Size{width, height, 1};
  });
  Function rows(queue, kMorphRowsSignature.name, wait, library);
  // The buffers are captured by reference, so each call sees the swap made by the one before, and
  // `first` holds the newest result whenever a call returns.
  const auto row_pass = [&](std::size_t w, std::size_t h) {
    rows.execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kMorphRowsSignature,
                {{"input", first},
                 {"output", second},
                 {"size", size2(w, h)},
                 {"radius", static_cast<std::int32_t>(size)},
                 {"erode", static_cast<std::int32_t>(erode ? 1 : 0)}});
      return CommandEncoder::Size{w, h, 1};
    });
    std::swap(first, second);
  };
  // The second call exchanges the sides, so it takes the first call's output as a transposed
  // plane: 1920 by 1080, then 1080 by 1920. Rows of that plane are the image's columns, and the
  // pair restores the orientation. Dropping or adding a single call would leave the plane turned
  // for the store below.
  for (std::size_t pass = 0; pass < passes_; ++pass) {
    row_pass(width, height);
    row_pass(height, width);
  }
  // Reads `first`, which is the last output after the swaps, or the gathered pixels before them.
  Function(queue, kMorphStoreSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kMorphStoreSignature, {{"plane", first}, {"destination", destination}});
    return CommandEncoder::Size{width, height, 1};
  });
}

// The size is stored as given and limited by reach() at each run, because the source may be
// replaced in between.
DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                           bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, kDilateSignature.name, source, destination, size, passes, wait_until_completed,
                  library_path) {}

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                         bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, kErodeSignature.name, source, destination, size, passes, wait_until_completed,
                  library_path) {}

// Shares the two-direction scheme of process(), so its second launch works on the results of the
// first, not on the source.
SaturationAverage::SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                                     bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, kSaturationAverageSignature.name, source, destination, size, passes,
                  wait_until_completed, library_path) {}

}  // namespace lumivane
