#pragma once
// Conversions between a stream colour space and the chain's working encoding, and the Rec.709 to
// sRGB re-encoding in front of the film profile.

#include <cstdint>
#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kStreamTransformSignature{"kernel_stream_transform_ext", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image3d_t", "transform_lut"},
    {"LMVN_GammaParameters", "gamma_params"},
    {"LMVN_LogParameters", "log_params"},
    {"film_matrix4", "cs_forward_matrix"},
    {"film_matrix4", "cs_inverse_matrix"},
    {"int", "direction"},
    {"LMVN_BOOL", "transform_lut_enabled"},
    {"LMVN_BOOL", "transform_function_enabled"},
    {"float", "impact"},
}};

/// "kernel_stream_transform_ext": the space's analytic curves, then its 3-D LUT, mixed over the
/// input by impact. LMVN_Inverse goes from the stream space to the working encoding.
class StreamTransform : public Kernel {
 public:
  StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, const LMVN_StreamSpace& space, int direction,
                  float impact, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});
  ~StreamTransform() override;

  void setup(CommandEncoder& encoder) override;

  const LMVN_StreamSpace& get_space() const noexcept { return space_; }
  int get_direction() const noexcept { return direction_; }
  float get_impact() const noexcept { return impact_; }
  /// Whether the stage hands every texel on as it is, NaN aside: the space has no transform
  /// function and no LUT in this direction, and the impact is full.
  bool is_identity() const;

 private:
  LMVN_StreamSpace space_;
  int direction_;
  float impact_;
};

inline constexpr gpu::KernelSignature kFilmNormalizeSignature{"kernel_lumivane_clut_normalize", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"LMVN_BOOL", "direction"},
}};

/// "kernel_lumivane_clut_normalize": direction false re-encodes Rec.709 code values as sRGB ones;
/// true goes back.
class FilmNormalizeKernel : public Kernel {
 public:
  FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool direction,
                      bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  ~FilmNormalizeKernel() override;

  /// One launch over the destination: a work item per texel, per run of texels on CPU devices.
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  bool get_direction() const noexcept { return direction_; }

 private:
  bool direction_;
};

/// What the stream transform binds for one launch: the LUT texture and the two enable flags.
struct StreamTransformBinding {
  std::shared_ptr<TextureHolder> lut;
  bool lut_enabled = false;
  bool function_enabled = false;
};

/// The binding for (queue, space, direction). When no LUT texture can be had the LUT is switched
/// off and a one-texel stand-in is bound, so the picture passes with the analytic part only.
StreamTransformBinding stream_transform_binding(const void* command_queue, const LMVN_StreamSpace& space,
                                                int direction);

}  // namespace lumivane
