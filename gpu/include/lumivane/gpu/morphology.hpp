#pragma once
// Line-shaped neighbourhood operations run as row-then-column passes.

#include <cstddef>
#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

/// `passes` times a row pass and a column pass over 2*size+1 texels, through a half-float
/// temporary; later passes work on the previous result.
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
