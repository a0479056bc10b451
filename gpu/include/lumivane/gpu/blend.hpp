#pragma once
// Compositing an overlay onto a source through an optional mask.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/kernels/parameters.h"

namespace lumivane {

inline constexpr gpu::KernelSignature kBlendSignature{"kernel_blend", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "overlay"},
    {"LMVN_BOOL", "has_mask"},
    {"float", "opacity"},
    {"int", "mode"},
    {"int", "int_mode"},
    {"__read_only image2d_t", "mask"},
}};

class BlendKernel : public Kernel {
 public:
  /// An empty mask is replaced by a 1 x 1 white texture.
  BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
              const std::shared_ptr<TextureHolder>& mask, float opacity, int mode = LMVN_Normal,
              int interpolation = LMVN_Bilinear, bool wait_until_completed = kDefaultWaitCompleted,
              const std::string& library_path = {});

  void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
  void set_opacity(float opacity);
  void setup(CommandEncoder& encoder) override;
  /// A run without an overlay is refused with `std::runtime_error`: the kernel needs one.
  void process() override;
  using Kernel::process;

 private:
  std::shared_ptr<TextureHolder> overlay_;
  std::shared_ptr<TextureHolder> mask_;
  float opacity_;
  int mode_;
  int interpolation_;
};

}  // namespace lumivane
