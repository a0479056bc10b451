#pragma once
// Film grain (grain type 0): the picture softened as film resolution would, a grain canvas of a
// virtual film frame generated, and that grain resampled over the picture by tone.

#include <array>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/gpu/unary_kernel.hpp"
#include "lumivane/processor/film_grain_generator.hpp"
#include "lumivane/processor/overscan_mask.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

/// The per-channel radii of the optical softening.
struct DeresolutionOptions {
  std::array<float, 4> radius{};
};

inline constexpr gpu::KernelSignature kOpticalResolutionSignature{"kernel_optical_resolution", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__global const float4*", "weights"},
    {"int", "count"},
    {"int", "vertical"},
}};

/// The resamplers' tone parameters and mask, which follow the picture and the grain canvas.
inline constexpr gpu::Parameter kFilmGrainResamplerTones[] = {
    {"float", "scale"},
    {"float", "amount"},
    {"float", "shadows"},
    {"float", "midtones"},
    {"float", "highlights"},
    {"__read_only image2d_t", "overscan_mask"},
};

/// The picture and a grain canvas image; a grain canvas of planes (`GrainPlanes`).
inline constexpr gpu::Parameter kFilmGrainResamplerImages[] = {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__read_only image2d_t", "grainTexture"},
};
inline constexpr gpu::Parameter kFilmGrainResamplerPlanes[] = {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__global const ushort*", "grain"},
    {"int", "grain_width"},
    {"int", "grain_height"},
};

/// The three softening taps of the resamplers that soften the picture themselves.
inline constexpr gpu::Parameter kFilmGrainSoftening[] = {{"__global const float4*", "softening"}};

inline constexpr gpu::KernelSignature kFilmGrainResamplerSignature{
    "kernel_film_grain_resampler", gpu::join(kFilmGrainResamplerImages, kFilmGrainResamplerTones)};

/// The resampler that softens the picture itself with three taps.
inline constexpr gpu::KernelSignature kFilmGrainSoftenedResamplerSignature{
    "kernel_film_grain_softened_resampler",
    gpu::join(kFilmGrainResamplerImages, kFilmGrainResamplerTones, kFilmGrainSoftening)};

/// The two resamplers over a grain canvas of planes.
inline constexpr gpu::KernelSignature kFilmGrainPlanarResamplerSignature{
    "kernel_film_grain_planar_resampler", gpu::join(kFilmGrainResamplerPlanes, kFilmGrainResamplerTones)};
inline constexpr gpu::KernelSignature kFilmGrainPlanarSoftenedResamplerSignature{
    "kernel_film_grain_planar_softened_resampler",
    gpu::join(kFilmGrainResamplerPlanes, kFilmGrainResamplerTones, kFilmGrainSoftening)};

/// Separable softening with normalised quadratic B-spline weights per channel.
class OpticalResolution : public UnaryKernel {
 public:
  OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                    const ChannelTransform& transform = {}, int edge_mode = LMVN_ADDRESS_CLAMP,
                    bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  /// The same radius for red, green and blue; alpha is not softened.
  OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, float radius,
                    const ChannelTransform& transform = {}, int edge_mode = LMVN_ADDRESS_CLAMP,
                    bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// Without a channel transform and with clamped edges the softening runs on the RGBA picture in
  /// two passes, rows then columns, with the taps that carry weight; otherwise as a UnaryKernel.
  void process() override;
  using UnaryKernel::process;

  /// Tap k of the softening along an axis, channel c in component c, for the channels' radii:
  /// the B-spline weights without the taps that are zero in every channel; one tap is the identity.
  static std::vector<gpu::Float4> taps(const std::array<float, 4>& radius);

 private:
  std::array<float, 4> radius_;
};

/// The derived values the grain stages read from a grain record.
namespace grain {
/// (value − min) / (max − min) + min.
float norm(const states::BoundedValue& v);
/// 0.2 + 0.68 n + 0.12 n² of norm.
float curve(const states::BoundedValue& v);
/// How much larger the canvas is than a width x height output.
float canvas_scale(const states::CanvasSize& canvas, std::size_t width, std::size_t height);
}  // namespace grain

namespace impl {
/// Softens `source` into `destination` as film resolution would: a fast blur, or the optical
/// B-spline softening for resolution type 0. Both grain stages soften this way.
void soften(const ::lumivane::Kernel& stage, const states::Grain& grain, float radius,
            const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination);
/// Grain canvases kept between frames. Every frame's generator rewrites its canvas whole, so a
/// frame takes a kept canvas of its queue and description (for planes, of its queue and length)
/// instead of allocating (and the system clearing) a new one of some hundred megabytes; a canvas
/// taken is not handed out again until it is given back, and the few most recently given back of
/// each kind are kept; those of a queue that is gone are dropped.
class grain_canvas_pool {
 public:
  static constexpr std::size_t kCapacity = 2;
  static grain_canvas_pool& instance();

  std::shared_ptr<TextureHolder> take(const void* command_queue, const TextureDesc& desc);
  void give_back(std::shared_ptr<TextureHolder> canvas);
  /// The buffer of a canvas of planes of `length` bytes.
  std::shared_ptr<MemoryHolder> take_planes(const void* command_queue, std::size_t length);
  void give_back_planes(const void* command_queue, std::shared_ptr<MemoryHolder> planes);
  void clear();

 private:
  struct Kept {
    QueueSerial queue;
    std::shared_ptr<TextureHolder> canvas;
  };
  struct KeptPlanes {
    QueueSerial queue;
    std::shared_ptr<MemoryHolder> planes;
  };

  std::mutex mutex_;
  std::list<Kept> kept_;               // most recently given back first
  std::list<KeptPlanes> kept_planes_;  // the same
  QueueWatch watch_{[this](QueueSerial queue) {
    std::lock_guard lock(mutex_);
    kept_.remove_if([&](const Kept& kept) { return kept.queue == queue; });
    kept_planes_.remove_if([&](const KeptPlanes& kept) { return kept.queue == queue; });
  }};
};

/// The one-texel texture that stands for "no overscan mask", with `like`'s description otherwise.
std::shared_ptr<TextureHolder> no_mask_texture(const void* command_queue, const std::shared_ptr<TextureHolder>& like);
}  // namespace impl

/// "kernel_lumivane_pass" by name; the stage runs its own passes.
class FilmGrainKernel : public Kernel, public OverscanMask {
 public:
  FilmGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  /// Where the grain canvas lives: where the device keeps it best (planes on a CPU device, an image
  /// on any other), or where set, so that the two can be compared.
  enum class Canvas { device, image, planes };

  void update(const State& state);
  void set_state(const State& state) { update(state); }
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  void set_canvas(Canvas canvas) { canvas_form_ = canvas; }

  /// Without a source or a destination nothing is done.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  /// The softening radius for a width x height output.
  float softening_radius(std::size_t width, std::size_t height) const;

 private:
  State state_;
  states::CanvasSize canvas_;
  FilmGrainGenerator::Options options_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  Canvas canvas_form_ = Canvas::device;
};

}  // namespace lumivane
