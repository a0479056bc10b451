#include "lumivane/processor/overscan_overlay.hpp"

namespace lumivane {

TransformKernel::TransformKernel(const void* command_queue, const Options& options,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_transformation", source, destination, wait_until_completed, library_path),
      options_(options) {}

TransformKernel::~TransformKernel() = default;

void TransformKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
}

void TransformKernel::process() {
  const auto destination = get_destination();
  if (!destination) return;
  const auto source = get_source();
  auto tmp = destination->get_desc().make(get_command_queue());
  execute([&](CommandEncoder& encoder) {
    encoder.set(source ? source : destination, 0);
    encoder.set(tmp, 1);
    encoder.set(options_.scale_x, 2);
    encoder.set(options_.scale_y, 3);
    encoder.set(options_.x, 4);
    encoder.set(options_.y, 5);
    encoder.set(options_.angle, 6);
    return CommandEncoder::Size{tmp->get_width(), tmp->get_height(), tmp->get_depth()};
  });
  PassKernel(get_command_queue(), tmp, destination, get_wait_completed(), {}).process();
}

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, Options options,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_lumivane_overscan_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      options_(options) {}

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue)
    : OverscanOverlayKernel(command_queue, nullptr, nullptr, nullptr, Options{1.0f, false, false}, false, {}) {}

OverscanOverlayKernel::~OverscanOverlayKernel() = default;

void OverscanOverlayKernel::center_overlay() {
  const auto destination = get_destination();
  if (!destination || !overlay_) return;
  offset_ = math::float2{
      (static_cast<float>(destination->get_width()) - static_cast<float>(overlay_->get_width())) / 2.0f,
      (static_cast<float>(destination->get_height()) - static_cast<float>(overlay_->get_height())) / 2.0f};
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
  center_overlay();
  encoder.set(overlay_, 2);
  encoder.set(options_.opacity, 3);
  encoder.set(options_.is_h_flipped, 4);
  encoder.set(options_.is_v_flipped, 5);
  encoder.set(gpu::Float2{{offset_[0], offset_[1]}}, 6);
}

}  // namespace lumivane
