#pragma once
// Film bloom: light from the brightest parts of the picture spread into a soft glow, limited to
// the picture's edges and toned by the brightness of the area it falls on.

#include <memory>
#include <string>

#include "lumivane/gpu/resample.hpp"
#include "lumivane/processor/overscan_mask.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kGlowUpperThresholdSignature{"kernel_glowUpperThreshold", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "upper"},
    {"float", "falloff"},
}};

inline constexpr gpu::KernelSignature kGlowReversedEdgesSignature{"kernel_glowReveresedEdges", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"LMVN_BOOL", "is_inverse"},
}};

inline constexpr gpu::KernelSignature kGlowBrightnessSignature{"kernel_glowBrightness", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "level"},
}};

inline constexpr gpu::KernelSignature kGlowBlendInverseMaskSignature{"kernel_glowBlendInverseMask", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "inverse"},
}};

inline constexpr gpu::KernelSignature kGlowMaskBlenderSignature{"kernel_glowMaskBlender", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "mask"},
}};

/// The final full-size pass: the glow laid over the source.
inline constexpr gpu::KernelSignature kGlowBlenderSignature{"kernel_glowBlender", {
    {"__read_only image2d_t", "glow"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "source"},
    {"__read_only image2d_t", "mask"},
    {"LMVN_BOOL", "mode"},
    {"float", "lights_mask_level"},
    {"float", "impact"},
    {"float", "saturation"},
    {"__read_only image2d_t", "overscan_mask"},
}};

/// "kernel_glowReveresedEdges" inverted, then softened by a fast blur of the given radius.
class FilmBloomInverseMask : public Kernel {
 public:
  FilmBloomInverseMask(const void* command_queue, float radius, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination);
  void setup(CommandEncoder& encoder) override;
  void process() override;
  using Kernel::process;

 private:
  float radius_;
};

/// The light emitter: threshold, blur and brightness, damped inside bright areas by the inverse
/// mask. "kernel_glowUpperThreshold"
class FilmBloomEmitterKernel : public Kernel {
 public:
  struct Options {
    float upper_threshold = 0.6f;
    float diffusion_radius = 0.0f;
    float brightness = 0.0f;
    float inverse_mask_radius = 0.0f;
    float falloff = 0.0f;
  };
  /// The emitter options of a bloom record.
  static Options options_for(const states::Bloom& bloom);

  FilmBloomEmitterKernel(const void* command_queue, const Options& options,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  void setup(CommandEncoder& encoder) override;
  void process() override;
  using Kernel::process;

 private:
  Options options_;
  std::shared_ptr<TextureHolder> inverse_mask_;
};

/// Works on a box-averaged reduced copy (at most `basic_size` lines); only the final glow pass
/// runs at full size. The stage's output is a destination of its own.
class FilmBloomKernel : public ResampleKernel, public OverscanMask {
 public:
  FilmBloomKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  void update(const State& state) { state_ = state; }
  void set_state(const State& state) { update(state); }
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }

  void process() override;
  using Kernel::process;
  std::shared_ptr<TextureHolder> get_destination() const override { return destination_; }
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override { destination_ = destination; }

 private:
  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  bool wait_;
  std::string library_path_;
};

}  // namespace lumivane
