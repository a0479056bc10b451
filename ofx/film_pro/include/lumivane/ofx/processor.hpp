#pragma once
// The render of one frame: fetch the host's images, take a command queue,
// upload, run the film chain and download into the output image.

#include <lumivane/gpu/device_cache.hpp>
#include <lumivane/gpu/memory.hpp>
#include <lumivane/gpu/queue_serial.hpp>
#include <lumivane/gpu/texture.hpp>
#include <lumivane/gpu/transfer.hpp>
#include <lumivane/ofx/frame_runs.hpp>
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/state/state.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::processor {
class Film;
}

namespace lumivane::ofx {

class Interaction;

// The plug-in's one device pool, made on first use.
gpu_device_cache& get_gpu_device_cache();
// Gives back the pool's queues and contexts; the next use makes a new pool. No render may run.
void release_gpu_device_cache();
// Gives back every GPU object the plug-in keeps for the process: the textures of the caches, the
// back end's kernels and programs, and the device pool. The host's unload calls it; no render
// may run meanwhile.
void release_gpu_objects();

// False exactly for a render window of 200 x 180 or 550 x 500 pixels that is the whole frame (the
// image's pixel bounds) at render scale 1: hosts' own previews of the effect. A window of a frame
// rendered in slices or at another scale always renders.
bool accepts_render_window(const support::RenderArguments& args, const OfxRectI& frame);

// One fetched host image.
struct ImageHolder {
  std::unique_ptr<support::Image> image;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 0, height = 0;
  // Host memory: the distance from one row to the next, negative where rows run downwards in memory.
  int row_bytes = 0;

  explicit ImageHolder(std::unique_ptr<support::Image> fetched = nullptr);
  // The pixel at (x1, y1).
  void* pixels() const;
  OfxRectI bounds() const noexcept { return {x1, y1, x2, y2}; }
  // Rows of exactly `width` pixels, one after another upwards: what the transfers take as they are.
  bool tight() const noexcept;
  // Host memory: the start of row y.
  unsigned char* row(int y) const;
};

// The render's source image at the render's time; throws when the clip is not connected or the
// host gives no image.
ImageHolder fetch_source(support::Clip* source, const support::RenderArguments& args);

// A fetched source as the frame runs compare and copy it: its rows in host memory, or, where the
// host handed a device image, the image read once from the device on the host's queue.
class SourceImage : public FrameSource {
 public:
  // Refuses rows the copies cannot read.
  SourceImage(const ImageHolder& image, const support::RenderArguments& args);
  OfxRectI bounds() const override { return image_.bounds(); }
  bool holds(const FramePixels& pixels) const override;
  std::shared_ptr<const FramePixels> copy() const override;

 private:
  const ImageHolder& image_;
  const void* device_queue_;
  mutable std::shared_ptr<const FramePixels> read_;
};

class Processor {
 public:
  // Made under the instance's lock: it also keeps the instance's base State, for a thumbnail.
  Processor(Interaction& effect, const State& state);
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Takes the fetched source, fetches the output and takes the host's queue or one from the device pool.
  void setup(ImageHolder source, support::Clip* source_clip, support::Clip* output,
             const support::RenderArguments& args);
  // Runs the chain on the whole source and writes the render window of the output.
  void process();
  // The whole frame, when the render kept it in host memory to write a part of it (a window, or
  // rows the transfers cannot reach); other windows of the frame take theirs from it.
  std::shared_ptr<const FramePixels> frame() const { return frame_; }
  // For a render whose frame another render computed: fetches the output only.
  void setup_output(support::Clip* output, const support::RenderArguments& args);
  // Writes the render window of the output from the computed frame.
  void deliver(const FramePixels& frame);
  // The part of the output this render writes: the render window within the output image.
  const OfxRectI& window() const noexcept { return window_; }
  static std::shared_ptr<processor::Film> make_film(const void* command_queue, const State& state, bool wait);

 private:
  void pre_process();
  void process_images();
  void post_process();
  void warn_memory(const std::exception& failure);
  void fetch_output(support::Clip* output, const support::RenderArguments& args);
  void take_queue(const support::RenderArguments& args);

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
  // The render's use of its queue, which keeps what the caches made on it.
  std::optional<QueueInUse> in_use_;
  bool processed_ = false;
  bool thumbnail_ = false;
  // Device copies of the host's OpenCL images, for the transfers.
  std::shared_ptr<MemoryHolder> source_buffer_;
  std::shared_ptr<MemoryHolder> destination_buffer_;
  OfxRectI window_{0, 0, 0, 0};
  // Host rows the transfers cannot take as they are, gathered into tight ones.
  std::vector<float> source_rows_;
  std::shared_ptr<FramePixels> frame_;
};

}  // namespace lumivane::ofx
