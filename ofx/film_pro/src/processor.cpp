#include "device_images.hpp"

#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/processor.hpp>

#include <lumivane/gpu/device_cache.hpp>
#include <lumivane/gpu/frame_pool.hpp>
#if defined(LUMIVANE_OFX_FILM)
#include <lumivane/processor/film.hpp>
#include <lumivane/profiles/profile_luts.hpp>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lumivane::ofx {

namespace {

std::atomic<std::uint64_t> g_turn{0};
std::atomic<std::int64_t> g_last_memory_warning{0};
constexpr std::int64_t kMemoryWarningSeconds = 6;

struct DeviceList {
  std::vector<const void*> devices;
  std::size_t size = 0;
};

// The pool and its device list live from their first use until the host unloads the plug-in.
struct DevicePool {
  std::mutex mutex;
  std::unique_ptr<gpu_device_cache> cache;
  std::optional<DeviceList> list;
};

DevicePool& device_pool() {
  static DevicePool pool;
  return pool;
}

// Read once on first need and not refreshed while the pool lives.
DeviceList device_list() {
  DevicePool& pool = device_pool();
  gpu_device_cache& cache = get_gpu_device_cache();
  std::lock_guard lock(pool.mutex);
  if (!pool.list) {
    DeviceList l;
    l.devices = cache.get_device_list();
    l.size = l.devices.size();
    pool.list = std::move(l);
  }
  return *pool.list;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

constexpr int kPixelBytes = 4 * static_cast<int>(sizeof(float));

// Refuses what no copy can make sense of. Host memory rows may be padded and may run downwards
// (a negative rowBytes); device memory without an OpenCL image must hold tight rows.
void check_layout(const ImageHolder& holder, bool host_memory, const char* which) {
  const std::string image = std::string("The host's ") + which + " image";
  const int pixels = holder.width * kPixelBytes;
  if (host_memory) {
    if (!holder.pixels()) throw std::runtime_error(image + " has no pixels in host memory");
    if (std::abs(holder.row_bytes) < pixels)
      throw std::runtime_error(image + " has rows of " + std::to_string(holder.row_bytes) + " bytes, too short for " +
                               std::to_string(holder.width) + " float RGBA pixels");
  } else if (!holder.image->opencl_image() && !holder.tight()) {
    throw std::runtime_error(image + " holds device rows of " + std::to_string(holder.row_bytes) +
                             " bytes; only tight rows of float RGBA pixels are taken");
  }
}

#if defined(LUMIVANE_OFX_FILM)
constexpr const char* kProfileFilesTopic = "profile files";

// A profile the user chose for a stage that runs, and that the chain cannot use. Such a stage would
// pass the picture through, which looks like a profile without effect: the frame fails instead.
class UnusableProfile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void add_line(std::string& lines, const std::string& line) {
  if (!line.empty()) lines += (lines.empty() ? "" : "\n") + line;
}

// Lines of why chosen profiles cannot be had.
struct ProfileFailures {
  std::string lookups;  // the contexts could not find them, and show why under their own topics
  std::string files;    // the caches could not use their files

  std::string text() const {
    std::string lines = lookups;
    add_line(lines, files);
    return lines;
  }
};

// Why the profiles the State's running profile stages were given cannot be used, a line each.
ProfileFailures profile_failures(const Interaction& effect, const State& s) {
  const struct {
    bool runs;
    const char* kind;
    const states::CLutFile& file;
    ProfileCache& cache;
  } uses[] = {
      {s.input.include && s.input.camera.include && s.input.space.type == LMVN_Camera && s.input.camera.enabled,
       "camera", s.input.camera.profile, camera_profile_cache()},
      {s.film.include && s.film.enabled, "film", s.film.profile, film_profile_cache()},
      {s.print_options.include && s.print_options.print_media.include && s.print_options.enabled, "print",
       s.print_options.print_media.profile, film_profile_cache()},
  };
  ProfileFailures failures;
  for (const auto& use : uses) {
    if (!use.runs) continue;
    add_line(failures.lookups, effect.problem(chosen_profile_topic(use.kind)));
    const std::string path = use.file.get_file_path();
    if (path.empty()) continue;
    if (const Error failure = use.cache.failure(path))
      add_line(failures.files, error_format("The %s profile %s cannot be used: %s", use.kind, use.file.id.c_str(),
                                            error_reason(failure).c_str()));
  }
  return failures;
}
#endif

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

gpu_device_cache& get_gpu_device_cache() {
  DevicePool& pool = device_pool();
  std::lock_guard lock(pool.mutex);
  if (!pool.cache) pool.cache = std::make_unique<gpu_device_cache>();
  return *pool.cache;
}

void release_gpu_device_cache() {
  DevicePool& pool = device_pool();
  std::lock_guard lock(pool.mutex);
  pool.list.reset();
  pool.cache.reset();
}

bool accepts_render_window(const support::RenderArguments& args, const OfxRectI& frame) {
  const OfxRectI& window = args.render_window;
  const int w = window.x2 - window.x1;
  const int h = window.y2 - window.y1;
  const bool preview_size = (w == 200 && h == 180) || (w == 550 && h == 500);
  const bool full_scale = args.render_scale.x == 1 && args.render_scale.y == 1;
  return !(preview_size && full_scale && same_rect(window, frame));
}

ImageHolder fetch_source(support::Clip* source, const support::RenderArguments& args) {
  if (!source || !source->is_connected()) throw std::runtime_error("The source clip is not connected");
  ImageHolder image(source->fetch_image(args.time));
  if (!image.image) throw std::runtime_error("The host gave no image to render");
  return image;
}

SourceImage::SourceImage(const ImageHolder& image, const support::RenderArguments& args)
    : image_(image), device_queue_(device_images::host_queue(args)) {
  check_layout(image_, !device_queue_, "source");
}

bool SourceImage::holds(const FramePixels& pixels) const {
  if (!same_rect(pixels.bounds, bounds())) return false;
  if (device_queue_) {
    if (!read_) read_ = copy();
    return std::memcmp(read_->rgba.data(), pixels.rgba.data(), pixels.rgba.size() * sizeof(float)) == 0;
  }
  const std::size_t bytes = static_cast<std::size_t>(image_.width) * kPixelBytes;
  for (int y = image_.y1; y < image_.y2; ++y)
    if (std::memcmp(image_.row(y), pixels.at(image_.x1, y), bytes) != 0) return false;
  return true;
}

std::shared_ptr<const FramePixels> SourceImage::copy() const {
  if (read_) return read_;
  auto pixels = std::make_shared<FramePixels>(bounds());
  if (device_queue_) {
    device_images::read_frame(device_queue_, *image_.image, *pixels);
    return pixels;
  }
  const std::size_t bytes = static_cast<std::size_t>(image_.width) * kPixelBytes;
  for (int y = image_.y1; y < image_.y2; ++y) std::memcpy(pixels->at(image_.x1, y), image_.row(y), bytes);
  return pixels;
}

ImageHolder::ImageHolder(std::unique_ptr<support::Image> fetched) : image(std::move(fetched)) {
  if (!image) return;
  const OfxRectI b = image->bounds();
  x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
  width = x2 - x1;
  height = y2 - y1;
  row_bytes = image->row_bytes();
}

void* ImageHolder::pixels() const { return image ? image->data() : nullptr; }

bool ImageHolder::tight() const noexcept { return row_bytes == width * kPixelBytes; }

unsigned char* ImageHolder::row(int y) const {
  return static_cast<unsigned char*>(pixels()) + static_cast<std::ptrdiff_t>(y - y1) * row_bytes;
}

namespace {

// Another render's State update may be writing the base State at the same moment.
State locked_base_state(Interaction& effect) {
  std::lock_guard lock(effect.lock());
  return effect.base_state();
}

}  // namespace

Processor::Processor(Interaction& effect, const State& state)
    : effect_(effect), state_(state), still_state_(locked_base_state(effect)) {}

Processor::~Processor() {
  upload_.reset();
  destination_texture_.reset();
  source_buffer_.reset();
  destination_buffer_.reset();
  if (owned_ && command_queue_) get_gpu_device_cache().return_command_queue(command_queue_);
}

void Processor::setup(ImageHolder source, support::Clip* source_clip, support::Clip* output,
                      const support::RenderArguments& args) {
  source_clip_ = source_clip;
  source_ = std::move(source);
  if (source_clip->pixel_depth() != output->pixel_depth() || source_clip->components() != output->components())
    throw support::Exception(kOfxStatErrValue, "The source and output clips differ in depth or components");
  fetch_output(output, args);
  // The chain turns the whole source into the whole output.
  if (!same_rect(source_.bounds(), destination_.bounds()))
    throw std::runtime_error("The source and output images differ in bounds");
  thumbnail_ = args.thumbnail || source_clip->is_thumbnail();

  take_queue(args);
  if (!command_queue_)
    throw std::runtime_error(std::string("GPU processing mode should be enabled with ") + device_images::kBackendName);
  check_layout(source_, owned_, "source");
  check_layout(destination_, owned_, "output");
  if (!owned_) {
    source_buffer_ = device_images::buffer_for(command_queue_, *source_.image, true);
    destination_buffer_ = device_images::buffer_for(command_queue_, *destination_.image, false);
  }
}

void Processor::setup_output(support::Clip* output, const support::RenderArguments& args) {
  fetch_output(output, args);
  command_queue_ = device_images::host_queue(args);
  check_layout(destination_, !command_queue_, "output");
}

void Processor::fetch_output(support::Clip* output, const support::RenderArguments& args) {
  destination_ = ImageHolder(output->fetch_image(args.time));
  if (!destination_.image) throw std::runtime_error("The host gave no image to render");
  if (destination_.width <= 0 || destination_.height <= 0) throw std::runtime_error("The host's output image is empty");
  window_ = intersection(args.render_window, destination_.bounds());
}

void Processor::take_queue(const support::RenderArguments& args) {
  command_queue_ = device_images::host_queue(args);
  if (!command_queue_) {
    const DeviceList list = device_list();
    if (list.size == 0) return;
    const std::size_t index = g_turn.fetch_add(1) % list.size;
    command_queue_ = get_gpu_device_cache().get_command_queue(device::get_id(list.devices[index]));
    owned_ = command_queue_ != nullptr;
    if (!command_queue_) return;
  }
  in_use_.emplace(command_queue_, owned_);
  // What the caches made on host queues that no render has used for a while goes: the host may
  // have released them, and may make its next queue where one of them was.
  forget_unused_queues();
}

void Processor::process() {
  if (area(window_) == 0) return;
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
  const float* pixels = source_buffer_ ? static_cast<const float*>(source_buffer_->get_memory())
                                       : static_cast<const float*>(source_.pixels());
  if (!device && !source_.tight()) {
    // Padded or downward rows: the upload takes tight rows, bottom row first.
    source_rows_.resize(static_cast<std::size_t>(source_.width) * source_.height * 4);
    const std::size_t row = static_cast<std::size_t>(source_.width) * kPixelBytes;
    for (int y = source_.y1; y < source_.y2; ++y)
      std::memcpy(source_rows_.data() + static_cast<std::size_t>(y - source_.y1) * source_.width * 4, source_.row(y),
                  row);
    pixels = source_rows_.data();
  }
  upload_ = std::make_unique<Rgba2Texture>(command_queue_, pixels, std::size_t(source_.width),
                                           std::size_t(source_.height), device, state_.input.precision_half,
                                           kBufferToTextureKernel, kDefaultWaitCompleted, std::string());
}

void Processor::process_images() {
  if (!command_queue_ || !state_.enabled) {
#if defined(LUMIVANE_OFX_FILM)
    effect_.report_problem(kProfileFilesTopic, {});  // no profile stage runs
#endif
    return;
  }
  if (thumbnail_) state_ = thumbnail_state(still_state_);
#if defined(LUMIVANE_OFX_FILM)
  try {
    auto film = make_film(command_queue_, state_, false);  // its stages ask the caches for their profiles
    const ProfileFailures failed = profile_failures(effect_, state_);
    effect_.report_problem(kProfileFilesTopic, failed.files);
    if (const std::string text = failed.text(); !text.empty()) throw UnusableProfile(text);
    // A chain that would change no texel runs no pass: the upload is downloaded as it is.
    if (!film->stages_to_run().empty()) {
      destination_texture_ = FramePool::instance().texture(command_queue_, upload_->get_texture()->get_desc());
      film->set_source(upload_->get_texture());
      film->set_destination(destination_texture_);
      film->process();
      processed_ = true;
    }
  } catch (const texture::memory_exception& e) {
    const std::int64_t now = now_seconds();
    if (now - g_last_memory_warning.load() >= kMemoryWarningSeconds) {
      g_last_memory_warning.store(now);
      effect_.send_message(support::MessageType::warning, e.what(), e.what());
    }
    throw std::bad_alloc();
  } catch (const UnusableProfile&) {
    throw;  // the render reports it
  } catch (const std::exception& e) {
    // The source passes through; the user sees why. Anything else fails the frame, and the
    // render reports it.
    effect_.send_message(support::MessageType::error, e.what(), e.what());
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
  const auto& texture = processed_ && destination_texture_ ? destination_texture_ : upload_->get_texture();
  const bool whole = area(window_) == area(destination_.bounds());
  if (whole && (device || destination_.tight())) {
    // Straight into the host's image.
    float* pixels = destination_buffer_ ? static_cast<float*>(destination_buffer_->get_memory())
                                        : static_cast<float*>(destination_.pixels());
    RgbaFromTexture download(command_queue_, pixels, texture, device, state_.input.precision_half,
                             kTextureToBufferKernel, wait_download_, std::string());
    if (destination_buffer_) device_images::copy_to_image(command_queue_, *destination_buffer_, *destination_.image);
  } else {
    // Only a part of the host's image is this render's to write: the whole frame comes into host
    // memory, and its window goes out.
    frame_ = std::make_shared<FramePixels>(destination_.bounds());
    RgbaFromTexture download(command_queue_, frame_->rgba.data(), texture, false, state_.input.precision_half,
                             kTextureToBufferKernel, wait_download_, std::string());
    deliver(*frame_);
  }
  upload_.reset();
  destination_texture_.reset();
}

void Processor::deliver(const FramePixels& frame) {
  if (area(window_) == 0) return;
  if (command_queue_ && !owned_) {
    device_images::write_window(command_queue_, frame, *destination_.image, window_);
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(window_.x2 - window_.x1) * kPixelBytes;
  for (int y = window_.y1; y < window_.y2; ++y)
    std::memcpy(destination_.row(y) + static_cast<std::ptrdiff_t>(window_.x1 - destination_.x1) * kPixelBytes,
                frame.at(window_.x1, y), bytes);
}

}  // namespace lumivane::ofx
