#pragma once
// Film damage: dust, hairs and scratches scattered over the picture. Every enabled damage kind
// draws a number of patch images from its bundle, each placed, sized, turned, warped and
// mirrored at random, and draws them over the picture in batches of up to six per launch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/framework/patch_params.h"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/state/patch.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

class PatchBundle;

namespace impl {
struct PatchKernelImpl;

inline constexpr std::size_t kMaxPatchesPerLaunch = 6;
inline constexpr std::string_view kPatchTextureNames[kMaxPatchesPerLaunch] = {"patch1", "patch2", "patch3",
                                                                              "patch4", "patch5", "patch6"};
inline constexpr std::string_view kPatchRecordNames[kMaxPatchesPerLaunch] = {"params1", "params2", "params3",
                                                                             "params4", "params5", "params6"};

template <std::size_t kPatches>
struct PatchOverlayParameters {
  gpu::Parameter list[2 * kPatches + 3];
};

/// The arguments of the overlay that draws `kPatches` patches: the picture, each patch texture
/// followed by its record, and the mask every patch is multiplied by.
template <std::size_t kPatches>
consteval PatchOverlayParameters<kPatches> patch_overlay_parameters() {
  PatchOverlayParameters<kPatches> parameters;
  parameters.list[0] = {"__read_only image2d_t", "inTexture"};
  parameters.list[1] = {"__write_only image2d_t", "outTexture"};
  for (std::size_t i = 0; i < kPatches; ++i) {
    parameters.list[2 * i + 2] = {"__read_only image2d_t", kPatchTextureNames[i]};
    parameters.list[2 * i + 3] = {"__global const patch_params_t*", kPatchRecordNames[i]};
  }
  parameters.list[2 * kPatches + 2] = {"__read_only image2d_t", "damage_mask"};
  return parameters;
}
}  // namespace impl

inline constexpr gpu::KernelSignature kPatch01OverlaySignature{"kernel_lumivane_patch01_overlay",
                                                               impl::patch_overlay_parameters<1>().list};
inline constexpr gpu::KernelSignature kPatch02OverlaySignature{"kernel_lumivane_patch02_overlay",
                                                               impl::patch_overlay_parameters<2>().list};
inline constexpr gpu::KernelSignature kPatch03OverlaySignature{"kernel_lumivane_patch03_overlay",
                                                               impl::patch_overlay_parameters<3>().list};
inline constexpr gpu::KernelSignature kPatch04OverlaySignature{"kernel_lumivane_patch04_overlay",
                                                               impl::patch_overlay_parameters<4>().list};
inline constexpr gpu::KernelSignature kPatch05OverlaySignature{"kernel_lumivane_patch05_overlay",
                                                               impl::patch_overlay_parameters<5>().list};
inline constexpr gpu::KernelSignature kPatch06OverlaySignature{"kernel_lumivane_patch06_overlay",
                                                               impl::patch_overlay_parameters<6>().list};

/// The overlay entries in the order of the patches they draw: the one of `n` patches at n - 1.
inline constexpr std::array<gpu::SignatureView, impl::kMaxPatchesPerLaunch> kPatchOverlaySignatures = {
    kPatch01OverlaySignature, kPatch02OverlaySignature, kPatch03OverlaySignature,
    kPatch04OverlaySignature, kPatch05OverlaySignature, kPatch06OverlaySignature,
};

/// 3 x 3 perspective matrix, column after column (warp[3c + r] = H[r][c]), that takes the unit
/// square's corners (0, 1), (1, 1), (1, 0), (0, 0) to (c0, 1 - c1), (1 - c2, 1 - c3),
/// (1 - c4, c5), (c6, c7). The identity when disabled, or when the corners leave no solution.
std::array<float, 9> perspective_warp(const std::array<float, 8>& corners, bool enabled);

/// One damage kind over one frame.
class PatchKernel : public PassKernel {
 public:
  struct Options {
    bool amount_jitter = false;
    bool freeze = false;
    /// Multiplies every patch; 1 x 1 stands for no mask.
    std::shared_ptr<TextureHolder> mask;
  };

  PatchKernel(const void* command_queue, const states::PatchState& patch, const std::shared_ptr<PatchBundle>& bundle,
              const Options& options, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
              const std::string& library_path = {});

  /// Takes the kind's settings and restarts the frame's patch list and dark-patch count.
  void set_state(const states::PatchState& patch);
  void process() override;
  using Kernel::process;

  const std::shared_ptr<impl::PatchKernelImpl>& get_impl() const noexcept { return impl_; }

 private:
  std::shared_ptr<impl::PatchKernelImpl> impl_;
};

/// The film damage stage of the base chain.
class FilmDamageKernel : public PassKernel {
 public:
  FilmDamageKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                   const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  /// The gate and perforation mask of the overscan stage; patches are drawn only where it is set.
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }
  void process() override;
  using Kernel::process;

 private:
  State state_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

namespace impl {

/// Share of the patches the size group at `position` (smallest first) supplies for a size
/// balance `balance` in [0, 1]: 1 for the smallest group, falling by 1 - balance per group.
float size_weight(std::size_t position, float balance);

/// A patch record as the kernels of the linked back end read it: one-byte flags (76 bytes) for
/// the CUDA module, 32-bit flags (88 bytes) for the OpenCL kernels. One host library serves both
/// plug-in builds, so the form is chosen when the record is uploaded, not when it is compiled.
std::vector<std::uint8_t> patch_record_bytes(const patch_params_t& record, bool one_byte_flags);

/// One launch of a patch kernel: which kernel, and which patches of the frame it drew.
struct PatchBatch {
  std::string kernel_name;
  int start = 0;
  int count = 0;
};

/// What a damage kind's kernel and its batches share over one frame.
struct PatchKernelImpl {
  states::PatchState state;
  std::shared_ptr<PatchBundle> bundle;
  PatchKernel::Options options;
  /// The patch textures chosen for this frame.
  std::vector<std::shared_ptr<TextureHolder>> patches;
  /// Every uploaded patch record, in upload order.
  std::vector<std::shared_ptr<MemoryHolder>> parameters;
  std::shared_ptr<TextureHolder> placeholder;
  /// Counts down once per patch: the patches drawn while it is still above 0 are dark.
  int negatives = 0;
  /// The launches that ran, in order.
  std::vector<PatchBatch> batches;

  /// Patches per frame: the amount times the per-frame factor (1 while frozen), whole patches,
  /// at most kMaxPatchesPerType.
  std::size_t patch_count() const;

  /// The amount slider stops at 128 and the total amount multiplies it by 1.5 at most: 192
  /// patches of a kind. Each six cost a launch over the whole frame, so a larger amount from a
  /// preset or a host that does not clamp is held to this.
  static constexpr std::size_t kMaxPatchesPerType = 256;
};

/// One launch of one to six patches.
class PatchNxKernel : public lumivane::Kernel {
 public:
  PatchNxKernel(const void* command_queue, int start, int count,
                const std::shared_ptr<PatchKernelImpl>& impl, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                const std::string& library_path = {});

  void setup(CommandEncoder& encoder) override;

 private:
  void fill_patches();

  std::shared_ptr<PatchKernelImpl> impl_;
  int start_;
  int count_;
};

}  // namespace impl
}  // namespace lumivane
