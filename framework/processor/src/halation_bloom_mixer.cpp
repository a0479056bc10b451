#include "lumivane/processor/halation_bloom_mixer.hpp"

#include "lumivane/processor/film_bloom.hpp"
#include "lumivane/processor/halation.hpp"

namespace lumivane {

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_halation_bloom_mixer", source, destination, wait_until_completed, library_path) {
  update(state);
}

void HalationBloomMixer::update(const State& state) {
  bloom_mask_mode_ = state.bloom_options.mask_view.mode;
  halation_mask_mode_ = state.halation_options.mask_view.mode;
  state_ = state;
  state_.bloom_options.mask_view.mode = true;
  state_.halation_options.mask_view.mode = false;
}

void HalationBloomMixer::setup(CommandEncoder& encoder) {
  encoder.set(bloom_, 2);
  encoder.set(halation_, 3);
  encoder.set(state_.bloom_options.enabled, 4);
  encoder.set(state_.halation_options.enabled, 5);
  encoder.set(bloom_mask_mode_, 6);
  encoder.set(halation_mask_mode_, 7);
}

void HalationBloomMixer::process() {
  const auto source = get_source();
  if (!source || !get_destination()) return;
  const void* queue = get_command_queue();
  auto desc = source->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  bloom_ = TextureHolder::Make(queue, desc);
  halation_ = TextureHolder::Make(queue, desc);
  if (state_.halation_options.enabled) {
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
  bloom_.reset();
  halation_.reset();
}

}  // namespace lumivane
