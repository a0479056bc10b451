/*
 * Runs the halation and bloom stages separately on the same source and combines their results in
 * one mixing kernel. process() renders each enabled stage into a pooled texture, then launches the
 * mixer, whose setup() binds both textures. Neither stage sees the output of the other.
 */
#include "lumivane/processor/halation_bloom_mixer.hpp"

#include "lumivane/gpu/frame_pool.hpp"

#include "lumivane/processor/film_bloom.hpp"
#include "lumivane/processor/halation.hpp"

namespace lumivane {

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, kHalationBloomMixerSignature.name, source, destination, wait_until_completed,
             library_path) {
  update(state);
}

// Keeps the caller's mask modes for the mixer and gives the stages fixed ones through state_. The
// modes must be read from the argument, because state_ no longer holds them afterwards.
void HalationBloomMixer::update(const State& state) {
  bloom_mask_mode_ = state.bloom_options.mask_view.mode;
  halation_mask_mode_ = state.halation_options.mask_view.mode;
  state_ = state;
  state_.bloom_options.mask_view.mode = true;
  state_.halation_options.mask_view.mode = false;
}

void HalationBloomMixer::setup(CommandEncoder& encoder) {
  gpu::bind_parameters(encoder, kHalationBloomMixerSignature,
                       {{"bloom_source", bloom_},
                        {"halation_source", halation_},
                        {"bloom_enabled", state_.bloom_options.enabled},
                        {"halation_enabled", state_.halation_options.enabled},
                        {"bloom_mask_mode", bloom_mask_mode_},
                        {"halation_mask_mode", halation_mask_mode_}});
}

void HalationBloomMixer::process() {
  const auto source = get_source();
  if (!source || !get_destination()) return;
  const void* queue = get_command_queue();
  auto desc = source->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  auto& pool = FramePool::instance();
  // Both textures are taken even when a stage is off, since setup() binds both. A disabled stage
  // leaves its texture unwritten, and the enabled flags tell the kernel so.
  bloom_ = pool.texture(queue, desc);
  halation_ = pool.texture(queue, desc);
  if (state_.halation_options.enabled) {
    // Built without textures, which are passed to process() below once the auxiliary and overscan
    // inputs are in place.
    HalationKernel stage(queue, state_, nullptr, nullptr, get_wait_completed(), get_library_path());
    stage.set_auxiliary(get_auxiliary());
    stage.set_overscan_mask(overscan_mask_);
    stage.process(source, halation_);
  }
  if (state_.bloom_options.enabled) {
    FilmBloomKernel stage(queue, state_, nullptr, nullptr, get_wait_completed(), get_library_path());
    stage.set_auxiliary(get_auxiliary());
    stage.set_overscan_mask(overscan_mask_);
    stage.process(source, bloom_);
  }
  Kernel::process();
  // Releases the pooled textures after the launch, so the mixer does not hold on to them between
  // frames.
  bloom_.reset();
  halation_.reset();
}

}  // namespace lumivane
