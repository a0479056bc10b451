#pragma once
// Halation and bloom side by side on one picture, so the bloom is computed from the unhaloed
// picture and the two glows do not feed each other.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kHalationBloomMixerSignature{"kernel_halation_bloom_mixer", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image2d_t", "bloom_source"},
    {"__read_only image2d_t", "halation_source"},
    {"LMVN_BOOL", "bloom_enabled"},
    {"LMVN_BOOL", "halation_enabled"},
    {"LMVN_BOOL", "bloom_mask_mode"},
    {"LMVN_BOOL", "halation_mask_mode"},
}};

/// "kernel_halation_bloom_mixer"
class HalationBloomMixer : public Kernel {
 public:
  HalationBloomMixer(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination,
                     bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// Keeps both mask-view modes and a copy in which the bloom always delivers its glow alone and
  /// the halation the whole haloed picture.
  void update(const State& state);
  void set_state(const State& state) { update(state); }
  /// The copy the two glows run with.
  const State& get_state() const noexcept { return state_; }
  void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) { overscan_mask_ = mask; }

  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
  bool bloom_mask_mode_ = false;
  bool halation_mask_mode_ = false;
  std::shared_ptr<TextureHolder> bloom_;
  std::shared_ptr<TextureHolder> halation_;
  std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace lumivane
