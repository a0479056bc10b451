#include "device_images.hpp"

#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/processor.hpp>

#include <lumivane/gpu/device_cache.hpp>
#if defined(LUMIVANE_OFX_FILM)
#include <lumivane/processor/film.hpp>
#endif

#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace lumivane::ofx {

gpu_device_cache& get_gpu_device_cache() {
  static gpu_device_cache cache;
  return cache;
}

namespace {

std::atomic<std::uint64_t> g_turn{0};
std::atomic<std::int64_t> g_last_memory_warning{0};
constexpr std::int64_t kMemoryWarningSeconds = 6;

struct DeviceList {
  std::vector<const void*> devices;
  std::size_t size = 0;
};

// Read once on first need and never refreshed.
const DeviceList& device_list() {
  static const DeviceList list = [] {
    DeviceList l;
    l.devices = get_gpu_device_cache().get_device_list();
    l.size = l.devices.size();
    return l;
  }();
  return list;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

constexpr int kPixelBytes = 4 * static_cast<int>(sizeof(float));

// A thumbnail is one still picture: the State the tools set, without the values this frame's
// random curves added (film breath, gate weave, the damage amounts), and without grain, the glows,
// gate weave and film breath.
State thumbnail_state(State state) {
  state.grain_options.enabled = false;
  state.halation_options.enabled = false;
  state.bloom_options.enabled = false;
  state.gate_weave.enabled = false;
  state.film_breath.enabled = false;
  return state;
}

}  // namespace

bool accepts_render_window(const support::RenderArguments& args) {
  const int w = args.render_window.x2 - args.render_window.x1;
  const int h = args.render_window.y2 - args.render_window.y1;
  return !((w == 200 && h == 180) || (w == 550 && h == 500));
}

ImageHolder::ImageHolder(std::unique_ptr<support::Image> fetched) : image(std::move(fetched)) {
  if (!image) return;
  const OfxRectI b = image->bounds();
  x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
  width = x2 - x1;
  height = y2 - y1;
}

void* ImageHolder::pixels() const { return image ? image->data() : nullptr; }

Processor::Processor(Interaction& effect, const State& state)
    : effect_(effect), state_(state), still_state_(effect.base_state()) {}

Processor::~Processor() {
  upload_.reset();
  destination_texture_.reset();
  device_images::release(source_buffer_);
  device_images::release(destination_buffer_);
  if (owned_ && command_queue_) get_gpu_device_cache().return_command_queue(command_queue_);
}

void Processor::setup(support::Clip* source, support::Clip* output, const support::RenderArguments& args) {
  source_clip_ = source;
  if (!source || !source->is_connected()) throw std::runtime_error("The source clip is not connected");
  source_ = ImageHolder(source->fetch_image(args.time));
  destination_ = ImageHolder(output->fetch_image(args.time));
  if (!source_.image || !destination_.image) throw std::runtime_error("The host gave no image to render");
  if (source->pixel_depth() != output->pixel_depth() || source->components() != output->components())
    throw support::Exception(kOfxStatErrValue, "The source and output clips differ in depth or components");
  // The transfers move whole frames of tight float RGBA rows: any other layout
  // would be read or written past what the host handed out.
  const bool same_bounds = source_.x1 == destination_.x1 && source_.y1 == destination_.y1 &&
                           source_.x2 == destination_.x2 && source_.y2 == destination_.y2;
  if (!same_bounds || destination_.width <= 0 || destination_.height <= 0)
    throw std::runtime_error("The source and output images differ in bounds");
  thumbnail_ = args.thumbnail || source->is_thumbnail();

  command_queue_ = device_images::host_queue(args);
  if (!command_queue_) {
    const DeviceList& list = device_list();
    if (list.size > 0) {
      const std::size_t index = g_turn.fetch_add(1) % list.size;
      command_queue_ = get_gpu_device_cache().get_command_queue(device::get_id(list.devices[index]));
      owned_ = command_queue_ != nullptr;
    }
  }
  if (!command_queue_)
    throw std::runtime_error(std::string("GPU processing mode should be enabled with ") + device_images::kBackendName);

  for (const ImageHolder* holder : {&source_, &destination_}) {
    const bool device_image = !owned_ && holder->image->opencl_image();
    if (!device_image && (!holder->pixels() || holder->image->row_bytes() != holder->width * kPixelBytes))
      throw std::runtime_error("The host's image rows are not tight float RGBA rows");
  }
  if (!owned_) {
    source_buffer_ = device_images::buffer_for(command_queue_, *source_.image, true);
    destination_buffer_ = device_images::buffer_for(command_queue_, *destination_.image, false);
  }
}

void Processor::process() {
  try {
    pre_process();
  } catch (const texture::memory_exception& e) {
    warn_memory(e);
    return;
  }
  process_images();
  try {
    post_process();
  } catch (const texture::memory_exception& e) {
    warn_memory(e);
  }
}

void Processor::warn_memory(const std::exception& failure) {
  const std::int64_t now = now_seconds();
  if (now - g_last_memory_warning.load() < kMemoryWarningSeconds) return;
  g_last_memory_warning.store(now);
  effect_.send_message(support::MessageType::warning, failure.what(), failure.what());
  throw std::bad_alloc();
}

void Processor::pre_process() {
  const bool device = !owned_;
  const float* pixels = source_buffer_ ? static_cast<const float*>(source_buffer_)
                                       : static_cast<const float*>(source_.pixels());
  upload_ = std::make_unique<Rgba2Texture>(command_queue_, pixels, std::size_t(source_.width),
                                           std::size_t(source_.height), device, state_.input.precision_half,
                                           kBufferToTextureKernel, kDefaultWaitCompleted, std::string());
  destination_texture_ = upload_->get_texture()->get_desc().make(command_queue_);
}

void Processor::process_images() {
  if (!command_queue_ || !state_.enabled) return;
  if (thumbnail_) state_ = thumbnail_state(still_state_);
#if defined(LUMIVANE_OFX_FILM)
  try {
    auto film = make_film(command_queue_, state_, false);
    film->set_source(upload_->get_texture());
    film->set_destination(destination_texture_);
    film->process();
    processed_ = true;
  } catch (const texture::memory_exception& e) {
    const std::int64_t now = now_seconds();
    if (now - g_last_memory_warning.load() >= kMemoryWarningSeconds) {
      g_last_memory_warning.store(now);
      effect_.send_message(support::MessageType::warning, e.what(), e.what());
    }
    throw std::bad_alloc();
  } catch (const std::exception& e) {
    // The source passes through; the user sees why.
    effect_.send_message(support::MessageType::error, e.what(), e.what());
  } catch (...) {
    // A failure without a text: the source passes through unannounced.
  }
#endif
}

#if defined(LUMIVANE_OFX_FILM)
std::shared_ptr<processor::Film> Processor::make_film(const void* command_queue, const State& state, bool wait) {
  return std::make_shared<processor::Film>(command_queue, state, nullptr, nullptr, nullptr, wait);
}
#endif

void Processor::post_process() {
  const bool device = !owned_;
  float* pixels = destination_buffer_ ? static_cast<float*>(destination_buffer_)
                                      : static_cast<float*>(destination_.pixels());
  const auto& texture = processed_ && destination_texture_ ? destination_texture_ : upload_->get_texture();
  RgbaFromTexture download(command_queue_, pixels, texture, device, state_.input.precision_half,
                           kTextureToBufferKernel, wait_download_, std::string());
  if (destination_buffer_) device_images::copy_to_image(command_queue_, destination_buffer_, *destination_.image);
  upload_.reset();
  destination_texture_.reset();
}

}  // namespace lumivane::ofx
