/*
 * Declares a one-kernel stage that keeps a State copy and a shared reference to a second picture
 * between runs. Each has its own setter, so reusing the stage for another frame means refreshing
 * both first.
 */
#pragma once
// Output blend: the processed picture mixed with the untouched source picture by the output opacity.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kOutputBlendSignature{"kernel_lumivane_output_blend", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__read_only image2d_t", "source"},
    {"float", "opacity"},
}};

/// "kernel_lumivane_output_blend"
class OutputBlendKernel : public Kernel {
 public:
  // All three textures have the same type, so a swapped order still compiles: the extra picture
  // comes first, ahead of the usual source and destination pair.
  OutputBlendKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source_image,
                    const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const noexcept { return state_; }
  void set_source_image(const std::shared_ptr<TextureHolder>& source_image) { source_image_ = source_image; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  std::shared_ptr<TextureHolder> source_image_;
};

}  // namespace lumivane
