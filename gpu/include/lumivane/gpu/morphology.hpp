#pragma once
// Line-shaped neighbourhood operations run as row-then-column passes.

#include <cstddef>
#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

// The line kernels, one launch per row or column pass; all three take the same arguments.
inline constexpr gpu::Parameter kLineKernelParameters[] = {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"int", "size"},
    {"int2", "step"},
};
inline constexpr gpu::KernelSignature kDilateSignature{"kernel_dilate", kLineKernelParameters};
inline constexpr gpu::KernelSignature kErodeSignature{"kernel_erode", kLineKernelParameters};
inline constexpr gpu::KernelSignature kSaturationAverageSignature{"kernel_saturation_average", kLineKernelParameters};

// Dilation and erosion through planes: gather, a pass per row and column, store.
inline constexpr gpu::KernelSignature kMorphGatherSignature{"kernel_morph_gather", {
    {"__read_only image2d_t", "source"},
    {"__global float4*", "plane"},
    {"int2", "size"},
}};
inline constexpr gpu::KernelSignature kMorphRowsSignature{"kernel_morph_rows", {
    {"__global const float4*", "input"},
    {"__global float4*", "output"},
    {"int2", "size"},
    {"int", "radius"},
    {"int", "erode"},
}};
inline constexpr gpu::KernelSignature kMorphStoreSignature{"kernel_morph_store", {
    {"__global const float4*", "plane"},
    {"__write_only image2d_t", "destination"},
}};

/// `passes` times a row pass and a column pass over 2*size+1 texels, through a half-float
/// temporary; later passes work on the previous result. A negative size is 0, and a size beyond
/// the source's longer side runs as that side: the taps past it only repeat edge texels. The
/// kernel is one of the line kernels above; another name is refused with `std::invalid_argument`
/// when the kernel runs.
class MorphKernel : public Kernel {
 public:
  MorphKernel(const void* command_queue, const std::string& kernel_name,
              const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
              int size, std::size_t passes, bool wait_until_completed = kDefaultWaitCompleted,
              const std::string& library_path = {});
  void process() override;
  using Kernel::process;

 protected:
  /// Dilation and erosion run through planes when the source has the destination's size;
  /// `erode` picks the minimum.
  void process_planes(bool erode);

 private:
  /// The size the kernels run with on this source.
  int reach(const TextureHolder& source) const;

  int size_;
  std::size_t passes_;
};

/// Grey-scale dilation: the component-wise maximum (components below 0 come out as 0).
class DilateKernel : public MorphKernel {
 public:
  DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
               bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  void process() override { process_planes(false); }
  using Kernel::process;
};

/// Erosion: the component-wise minimum (components above 1 come out as 1).
class ErodeKernel : public MorphKernel {
 public:
  ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
              bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  void process() override { process_planes(true); }
  using Kernel::process;
};

/// Keeps each texel's L* and replaces its a* b* by the neighbourhood's mean; clips to 0..1.
class SaturationAverage : public MorphKernel {
 public:
  SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, int size, std::size_t passes,
                    bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
};

}  // namespace lumivane
