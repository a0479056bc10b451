#pragma once
// The render of one frame: fetch the host's images, take a command queue,
// upload, run the film chain and download into the output image.

#include <lumivane/gpu/device_cache.hpp>
#include <lumivane/gpu/texture.hpp>
#include <lumivane/gpu/transfer.hpp>
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/state/state.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace lumivane::processor {
class Film;
}

namespace lumivane::ofx {

class Interaction;

// The plug-in's one device pool, made on first use.
gpu_device_cache& get_gpu_device_cache();

// False exactly for the render windows of 200 x 180 and 550 x 500 pixels,
// which hosts use for their own previews of the effect.
bool accepts_render_window(const support::RenderArguments& args);

// One fetched host image.
struct ImageHolder {
  std::unique_ptr<support::Image> image;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 0, height = 0;

  explicit ImageHolder(std::unique_ptr<support::Image> fetched = nullptr);
  void* pixels() const;
};

class Processor {
 public:
  // Made under the instance's lock: it also keeps the instance's base State, for a thumbnail.
  Processor(Interaction& effect, const State& state);
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Fetches the images and takes the host's queue or one from the device pool.
  void setup(support::Clip* source, support::Clip* output, const support::RenderArguments& args);
  void process();
  static std::shared_ptr<processor::Film> make_film(const void* command_queue, const State& state, bool wait);

 private:
  void pre_process();
  void process_images();
  void post_process();
  void warn_memory(const std::exception& failure);

  Interaction& effect_;
  bool wait_download_ = false;
  State state_;
  State still_state_;
  ImageHolder source_;
  ImageHolder destination_;
  std::unique_ptr<Rgba2Texture> upload_;
  std::shared_ptr<TextureHolder> destination_texture_;
  support::Clip* source_clip_ = nullptr;
  const void* command_queue_ = nullptr;
  bool owned_ = false;
  bool processed_ = false;
  bool thumbnail_ = false;
  // Device copies of the host's OpenCL images, for the transfers.
  void* source_buffer_ = nullptr;
  void* destination_buffer_ = nullptr;
};

}  // namespace lumivane::ofx
