#pragma once
// Resizing a texture with one of four interpolators.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/kernels/parameters.h"

namespace lumivane {

// The interpolators, in `LMVN_InterpolationMode` order; all four take the same arguments.
inline constexpr gpu::Parameter kInterpolatorParameters[] = {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
};
inline constexpr gpu::KernelSignature kBilinearSignature{"kernel_bilinear", kInterpolatorParameters};
inline constexpr gpu::KernelSignature kBicubicSignature{"kernel_bicubic", kInterpolatorParameters};
inline constexpr gpu::KernelSignature kSmoothBicubicSignature{"kernel_smooth_bicubic", kInterpolatorParameters};
inline constexpr gpu::KernelSignature kBoxAverageSignature{"kernel_box_average", kInterpolatorParameters};

/// The kernel of each `LMVN_InterpolationMode`, in mode order.
const std::string& interpolation_kernel_name(int mode);

/// One launch over the destination: texel (x, y) samples the source at
/// (x/(Wd-1)*(Ws-1), y/(Hd-1)*(Hs-1)), also when the sizes agree. A mode outside the four is
/// refused with `std::invalid_argument`.
class ResampleKernel : public Kernel {
 public:
  ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, int mode = LMVN_Bilinear,
                 bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// A destination that is the source itself is resampled through a temporary texture: every
  /// interpolator reads neighbouring texels.
  void process() override;
  using Kernel::process;
};

}  // namespace lumivane
