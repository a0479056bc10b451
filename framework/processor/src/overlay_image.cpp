/*
 * Draws an image over a frame, scaled to fit and centered, and caches the false color images used
 * as overlays. The kernel resamples the overlay when the overlay or destination is set, so
 * process() just launches with the fitted copy, or passes the source through when there is none.
 * The caches decode an embedded image on first request and keep the texture per command queue.
 */
#include "lumivane/processor/overlay_image.hpp"

#include <cmath>
#include <cstdint>
#include <exception>

#include "lumivane/framework/image_sets.hpp"
#include "lumivane/gpu/resample.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane {

OverlayKernel::OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& overlay, Options options, int interpolation,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kOverlayImageSignature.name, source, destination, wait_until_completed, library_path),
      interpolation_(interpolation),
      options_(options) {
  // The destination is already stored in the base by now, so the overlay can be fitted at once.
  set_overlay(overlay);
}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
  overlay_ = overlay;
  // Clears the old copy first, because fit_overlay() returns early for a null or empty overlay and
  // process() would otherwise go on showing the previous one.
  fitted_.reset();
  fit_overlay();
}

// The fitted size depends on the destination, so a new one means resampling the overlay again.
void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
  fit_overlay();
}

// Uses the smaller of the two ratios, so the whole overlay fits with its proportions kept. An
// overlay of 1000 by 500 in a frame of 2000 by 1200 gets s = min(2, 2.4) = 2, becomes 2000 by
// 1000, and is offset by (0, 100).
void OverlayKernel::fit_overlay() {
  const auto destination = get_destination();
  if (!destination || !overlay_) return;
  const float dw = static_cast<float>(destination->get_width());
  const float dh = static_cast<float>(destination->get_height());
  const TextureDesc o = overlay_->get_desc();
  // An empty overlay would make the ratios below divide by zero.
  if (o.width == 0 || o.height == 0) return;
  const float s = std::fmin(dw / static_cast<float>(o.width), dh / static_cast<float>(o.height));
  TextureDesc fitted = o;
  fitted.width = static_cast<std::size_t>(std::floor(static_cast<float>(o.width) * s));
  fitted.height = static_cast<std::size_t>(std::floor(static_cast<float>(o.height) * s));
  // A frame too small to hold one overlay pixel shows no overlay.
  if (fitted.width == 0 || fitted.height == 0) return;
  fitted_ = TextureHolder::Make(get_command_queue(), fitted);
  ResampleKernel(get_command_queue(), overlay_, fitted_, interpolation_, get_wait_completed()).process();
  // A full-width overlay leaves its spare room above and below; otherwise the room is split
  // between left and right.
  if (destination->get_width() == fitted.width) {
    offset_ = math::float2{0.0f, (dh - static_cast<float>(fitted.height)) / 2.0f};
  } else {
    offset_ = math::float2{(dw - static_cast<float>(fitted.width)) / 2.0f, 0.0f};
  }
}

void OverlayKernel::setup(CommandEncoder& encoder) {
  if (!fitted_) return;
  gpu::bind_parameters(encoder, kOverlayImageSignature,
                       {{"overlay", fitted_},
                        {"opacity", options_.opacity},
                        {"is_h_flipped", options_.is_h_flipped},
                        {"is_v_flipped", options_.is_v_flipped},
                        {"offset", gpu::Float2{{offset_[0], offset_[1]}}}});
}

void OverlayKernel::process() {
  if (fitted_) {
    Kernel::process();
    return;
  }
  const auto source = get_source();
  const auto destination = get_destination();
  // When source and destination are the same texture, the frame is already in place and needs no
  // copy.
  if (source && destination && source != destination) {
    PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
  }
}

namespace overlay {

// The limits belong to the lower step: 1024 gives 0, 1025 and 4096 give 1, and 4097 gives 2. A
// null texture counts as width 0 and gives 0.
int resolution_index(const std::shared_ptr<TextureHolder>& texture) {
  const std::size_t width = texture ? texture->get_width() : 0;
  if (width > 4096) return 2;
  if (width > 1024) return 1;
  return 0;
}

std::shared_ptr<TextureHolder> image_cache::get_texture(const void* command_queue) {
  return get_texture(command_queue, 0);
}

std::shared_ptr<TextureHolder> image_cache::get_texture(const void* command_queue, int resolution) {
  static const LMVN_StreamSpace default_space;
  return get_texture(command_queue, resolution, default_space);
}

// Textures already handed out live on through their shared pointers; the next request decodes the
// image again.
void image_cache::clear() {
  std::lock_guard lock(mutex_);
  textures_.clear();
}

// Returns the first image listed for exactly this resolution. There is no fallback to a nearby
// one, so an unlisted index gives an empty pointer.
std::shared_ptr<TextureHolder> image_cache::lookup(const void* command_queue, int resolution,
                                                   const LMVN_StreamSpace& space) {
  for (const auto& entry : get_images()) {
    if (entry.resolution == resolution) return get_texture(command_queue, resolution, entry.data, entry.size, space);
  }
  return {};
}

// Returns an empty pointer on null data, empty data, a load error or an exception, so callers must
// test the result. The last two are also logged.
std::shared_ptr<TextureHolder> image_cache::get_texture(const void* command_queue, int resolution,
                                                        const std::uint8_t* data, std::size_t size,
                                                        const LMVN_StreamSpace& space) {
  if (!data) return {};
  try {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const QueueSerial queue = queue_serial(command_queue);
    // Held through the load as well, so threads asking for the same image at once decode it a
    // single time. Other requests to this cache wait meanwhile.
    std::lock_guard lock(mutex_);
    auto& textures = textures_[queue];
    const std::uint64_t key = class_key_ + static_cast<std::uint64_t>(resolution) +
                              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command_queue)) +
                              1000ull * static_cast<std::uint64_t>(space.type);
    if (const auto found = textures.find(key); found != textures.end()) return found->second->get_texture();
    auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::rgba32float);
    if (bytes.empty()) return {};
    if (const Error error = input->load(bytes)) {
      LUMIVANE_LOG("image_cache::get_texture: %s", error.message().c_str());
      return {};
    }
    // Stored after a successful load, so a failed image is tried again on the next request.
    textures[key] = input;
    return input->get_texture();
  } catch (const std::exception& e) {
    LUMIVANE_LOG("image_cache::get_texture: %s", e.what());
  }
  return {};
}

false_color_gradient_image& false_color_gradient_image::instance() {
  // Built on the first call, which the language makes safe across threads. The gradient and scale
  // images each have a cache object of their own.
  static false_color_gradient_image cache;
  return cache;
}

const std::vector<image_entry>& false_color_gradient_image::get_images() const {
  return false_color_gradient_images();
}

std::shared_ptr<TextureHolder> false_color_gradient_image::get_texture(const void* command_queue, int resolution,
                                                                       const LMVN_StreamSpace& space) {
  return lookup(command_queue, resolution, space);
}

false_color_scale_image& false_color_scale_image::instance() {
  static false_color_scale_image cache;
  return cache;
}

const std::vector<image_entry>& false_color_scale_image::get_images() const { return false_color_scale_images(); }

std::shared_ptr<TextureHolder> false_color_scale_image::get_texture(const void* command_queue, int resolution,
                                                                    const LMVN_StreamSpace& space) {
  return lookup(command_queue, resolution, space);
}

}  // namespace overlay
}  // namespace lumivane
