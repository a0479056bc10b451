/*
 * Applies a print look to an image through a 3D LUT that is itself baked on the GPU.
 * FilmPrintKernel::process() first takes a cube from the process-wide print_lut_cache, then
 * launches the kernel that blends it in by opacity(). On a miss the cache has the kernel's own
 * FilmPrintKernelProfile bake a new cube from a shared identity cube. Settings that have no
 * visible effect use the identity cube directly and bake nothing.
 */
#include "lumivane/processor/film_print.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumivane {

namespace impl {

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                                               const std::string& library_path)
    : lumivane::Kernel(command_queue, kFilmPrintLutSignature.name, nullptr, nullptr, wait_until_completed,
                       library_path),
      state_(state) {}

// The textures passed in are ignored, because the bake chooses its own source and destination.
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&, const std::shared_ptr<TextureHolder>&) {
  process();
}

void FilmPrintKernelProfile::process() {
  // Each bake gets a new cube, because the cache may still hold the previous one under another key
  // and writing into it would change that entry.
  print_lut_ = std::make_shared<CLut3DIdentity>(get_command_queue(), kLutSize, false);
  set_source(print_lut_cache::instance().identity(get_command_queue())->get_texture());
  set_destination(print_lut_->get_texture());
  lumivane::Kernel::process();
}

// The six values bound here must match those in print_lut_cache::key_of(). A setting added here
// but not to the key would let the cache return a cube baked for another value.
void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
  const auto& print = state_.print_options;
  gpu::bind_parameters(encoder, kFilmPrintLutSignature,
                       {{"effective_exposure", print.exposure},
                        {"print_film_emulation", print.print_film_emulation},
                        {"effective_contrast", print.tonal_contrast.mapped()},
                        {"print_density", print.print_density},
                        {"color_density", print.color_density.mapped()},
                        {"model", static_cast<std::int32_t>(print.print_model)}});
}

print_lut_cache& print_lut_cache::instance() {
  static print_lut_cache cache;
  return cache;
}

// Uses the mapped values that the bake binds, so settings that map to the same numbers share a
// cube. The queue is part of the key, which keeps cubes of different queues apart.
print_lut_cache::Key print_lut_cache::key_of(QueueSerial queue, const states::Print& print) {
  return {queue,
          print.exposure,
          print.print_film_emulation,
          print.tonal_contrast.mapped(),
          print.print_density,
          print.color_density.mapped(),
          static_cast<std::int32_t>(print.print_model)};
}

std::shared_ptr<CLut3DIdentity> print_lut_cache::lut(FilmPrintKernelProfile& maker, const State& state) {
  const Key key = key_of(queue_serial(maker.get_command_queue()), state.print_options);
  {
    std::lock_guard lock(mutex_);
    for (auto it = luts_.begin(); it != luts_.end(); ++it) {
      if (it->first == key) {
        // Moves the hit to the front without copying it, and the iterator stays valid for the
        // return below. The list thus runs from most to least recently used.
        luts_.splice(luts_.begin(), luts_, it);
        return it->second;
      }
    }
  }
  // Baked outside the lock: renders on other queues go on meanwhile.
  maker.set_state(state);
  // This reaches identity(), which locks mutex_ itself, so the lock must not be held here. Threads
  // that miss on the same key at once each bake their own cube.
  maker.process();
  std::lock_guard lock(mutex_);
  ++bakes_;
  luts_.emplace_front(key, maker.get_print_lut());
  // The entry at the back is the one unused for longest. A kernel that still holds its cube keeps
  // it alive through the shared pointer.
  if (luts_.size() > kCapacity) luts_.pop_back();
  return luts_.front().second;
}

std::shared_ptr<CLut3DIdentity> print_lut_cache::identity(const void* command_queue) {
  const QueueSerial queue = queue_serial(command_queue);
  std::lock_guard lock(mutex_);
  auto& cube = identities_[queue];
  // Created on the first request for a queue and then shared by later bakes and by neutral prints.
  if (!cube) cube = std::make_shared<CLut3DIdentity>(command_queue, FilmPrintKernelProfile::kLutSize, false);
  return cube;
}

std::size_t print_lut_cache::bakes() const {
  std::lock_guard lock(mutex_);
  return bakes_;
}

// Drops the cubes but leaves the bake count as it is.
void print_lut_cache::clear() {
  std::lock_guard lock(mutex_);
  luts_.clear();
  identities_.clear();
}

void print_lut_cache::forget(QueueSerial queue) {
  std::lock_guard lock(mutex_);
  luts_.remove_if([&](const auto& entry) { return entry.first.queue == queue; });
  identities_.erase(queue);
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kFilmPrintSignature.name, source, destination, wait_until_completed, library_path),
      state_(state),
      lut_maker_(
          std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state, wait_until_completed, library_path)) {}

void FilmPrintKernel::set_state(const State& state) { state_ = state; }

// Must run before the launch, since setup() dereferences lut_. Running it on each process() also
// picks up changes made by set_state().
void FilmPrintKernel::take_lut() {
  auto& cache = impl::print_lut_cache::instance();
  lut_ = opacity(state_.print_options) > 0.0f ? cache.lut(*lut_maker_, state_) : cache.identity(get_command_queue());
}

void FilmPrintKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  set_source(source);
  set_destination(destination);
  process();
}

void FilmPrintKernel::process() {
  take_lut();
  lumivane::Kernel::process();
}

// Film emulation gives full opacity. Otherwise the distance from neutral is raised steeply: an
// exposure of 0.003 gives s = 0.001 and log(1.5), about 0.41, while 0.03 gives log(6) and is cut
// to 1. At s = 0 the result is 0, which take_lut() uses to skip the bake.
float FilmPrintKernel::opacity(const states::Print& print) {
  if (print.print_film_emulation) return 1.0f;
  const float s = std::fabs(print.exposure / 3.0f) + std::fabs(print.tonal_contrast.mapped()) +
                  std::fabs(print.color_density.mapped());
  return std::min(std::log(1.0f + 500.0f * s), 1.0f);
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kFilmPrintSignature,
                       {{"DLut", lut_->get_texture()}, {"opacity", opacity(state_.print_options)}});
}

}  // namespace lumivane
