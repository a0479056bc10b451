#pragma once
// A soft mask of an image's luminance edges.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

class EdgesDetector : public Kernel {
 public:
  struct Options {
    /// 0..1: the pre-blur radius is (1 - details) * 15 + 1 texels.
    float details = 0.5f;
    /// Radius of the blur of the mask.
    float smoothing = 0.0f;
    /// Spacing of the 3 x 3 neighbourhood in texels.
    float radius = 1.0f;
    /// Gain of the squared differences.
    float edge_strength = 1.0f;
  };

  EdgesDetector(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                const std::string& library_path = {});

  /// Without a source or a destination nothing is done.
  void process() override;
  using Kernel::process;

  const Options& get_options() const { return options_; }

 private:
  Options options_;
};

}  // namespace lumivane
