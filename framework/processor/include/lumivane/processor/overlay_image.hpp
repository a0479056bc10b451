#pragma once
// RGBA overlay images drawn over the frame (the false-colour legend), and the process-wide caches
// of the built-in overlay images on the GPU.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/gpu/texture_input.hpp"
#include "lumivane/state/math.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane {

/// The arguments of the overlay kernels: the picture, and the image laid over it with its opacity,
/// mirroring and offset. The overscan stage's overlay takes the same.
inline constexpr gpu::Parameter kOverlayParameters[] = {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "overlay"},
    {"float", "opacity"},
    {"LMVN_BOOL", "is_h_flipped"},
    {"LMVN_BOOL", "is_v_flipped"},
    {"float2", "offset"},
};

inline constexpr gpu::KernelSignature kOverlayImageSignature{"kernel_overlay_image", kOverlayParameters};

/// "kernel_overlay_image": the overlay, scaled uniformly to fit inside the destination and
/// centred along the axis with room to spare, composited over the source.
class OverlayKernel : public Kernel {
 public:
  struct Options {
    float opacity = 1.0f;
    bool is_h_flipped = false;
    bool is_v_flipped = false;
  };

  /// `interpolation` is the `LMVN_InterpolationMode` of the fitting resample.
  OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
                Options options, int interpolation, bool wait_until_completed = kDefaultWaitCompleted,
                const std::string& library_path = {});
  ~OverlayKernel() override;

  void setup(CommandEncoder& encoder) override;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
  /// Without a fitted overlay the picture passes through unchanged.
  void process() override;
  using Kernel::process;

  void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
  const std::shared_ptr<TextureHolder>& get_fitted_overlay() const noexcept { return fitted_; }
  /// Where the fitted overlay's first pixel lies in the destination, in pixels.
  const math::float2& get_offset() const noexcept { return offset_; }

 private:
  void fit_overlay();

  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> fitted_;
  int interpolation_;
  Options options_;
  math::float2 offset_{0.0f, 0.0f};
};

namespace overlay {

struct image_entry;

/// Resolution class of a frame: above 4096 pixels wide 2, above 1024 1, else 0.
int resolution_index(const std::shared_ptr<TextureHolder>& texture);

/// Decoded built-in overlay images, one texture per command queue, resolution class and
/// colour-space type; those of a queue that is gone are dropped. Never throws: a failure gives an
/// empty texture and stores nothing.
class image_cache {
 public:
  virtual const std::vector<image_entry>& get_images() const = 0;
  virtual std::shared_ptr<TextureHolder> get_texture(const void* command_queue);
  virtual std::shared_ptr<TextureHolder> get_texture(const void* command_queue, int resolution);
  virtual std::shared_ptr<TextureHolder> get_texture(const void* command_queue, int resolution,
                                                     const LMVN_StreamSpace& space) = 0;

  std::shared_ptr<TextureHolder> get_texture(const void* command_queue, int resolution, const std::uint8_t* data,
                                             std::size_t size, const LMVN_StreamSpace& space);
  /// Gives every texture back.
  void clear();

 protected:
  explicit image_cache(std::uint64_t class_key) : class_key_(class_key) {}
  ~image_cache() = default;
  /// The first entry of the class's list with that resolution class.
  std::shared_ptr<TextureHolder> lookup(const void* command_queue, int resolution, const LMVN_StreamSpace& space);

 private:
  std::uint64_t class_key_;
  std::map<QueueSerial, std::unordered_map<std::uint64_t, std::shared_ptr<TextureInput>>> textures_;
  std::mutex mutex_;
  QueueWatch watch_{[this](QueueSerial queue) {
    std::lock_guard lock(mutex_);
    textures_.erase(queue);
  }};
};

/// The grey ramp of the false-colour legend.
class false_color_gradient_image final : public image_cache {
 public:
  static false_color_gradient_image& instance();
  const std::vector<image_entry>& get_images() const override;
  using image_cache::get_texture;
  std::shared_ptr<TextureHolder> get_texture(const void* command_queue, int resolution,
                                             const LMVN_StreamSpace& space) override;

 private:
  false_color_gradient_image() : image_cache(3) {}
  ~false_color_gradient_image() = default;
};

/// The scale labels of the false-colour legend.
class false_color_scale_image final : public image_cache {
 public:
  static false_color_scale_image& instance();
  const std::vector<image_entry>& get_images() const override;
  using image_cache::get_texture;
  std::shared_ptr<TextureHolder> get_texture(const void* command_queue, int resolution,
                                             const LMVN_StreamSpace& space) override;

 private:
  false_color_scale_image() : image_cache(2) {}
  ~false_color_scale_image() = default;
};

}  // namespace overlay
}  // namespace lumivane
