#pragma once
// Chromatic aberration reduction: coloured fringes along high-contrast edges next to bright
// areas take the chroma averaged over their neighbourhood, keeping their lightness. The analysis
// runs on a copy of the frame reduced to at most the record's working height.

#include <array>
#include <memory>
#include <string>

#include "lumivane/gpu/resample.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

/// Marks the fringes: edge texels beside highlights whose colour strays from their surroundings.
inline constexpr gpu::KernelSignature kCAReductionOverlaySignature{"kernel_ca_reduction_overlay", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "ca_path"},
    {"__read_only image2d_t", "ca_highlights"},
    {"float", "ca_reduction"},
    {"float", "ca_details"},
}};

/// Gives the marked fringes of the full-size picture the averaged chroma.
inline constexpr gpu::KernelSignature kCAReductionSignature{"kernel_ca_reduction", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "ca_path"},
    {"__read_only image2d_t", "average_text"},
}};

/// A bilinear resampler whose destination is where the stage's result goes; the downscale for the
/// analysis and the analysis passes run into working textures made for each run.
class CAReductionKernel : public ResampleKernel {
 public:
  CAReductionKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  ~CAReductionKernel() override;

  void set_state(const State& state) { state_ = state; }
  void process() override;
  using ResampleKernel::process;
  std::shared_ptr<TextureHolder> get_destination() const override;
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  /// {width, height} of the analysis for a source of this size and the record's working height.
  static std::array<std::size_t, 2> working_size(std::size_t width, std::size_t height, float basic_size);

 private:
  void prepare_working_textures();

  State state_;
  std::shared_ptr<TextureHolder> final_destination_;
  std::shared_ptr<TextureHolder> working_;     // the reduced frame, then its averaged chroma
  std::shared_ptr<TextureHolder> highlights_;  // the blurred reduced frame
  std::shared_ptr<TextureHolder> path_;        // the edge map, then the widened fringe mask
  std::shared_ptr<TextureHolder> fringes_;     // the fringe mask before widening
  std::shared_ptr<Kernel> overlay_;
  std::shared_ptr<Kernel> reduction_;
};

}  // namespace lumivane
