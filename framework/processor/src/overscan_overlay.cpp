/*
 * Holds two drawing passes of the overscan effect: one moves, scales and rotates a picture, the
 * other lays a centred overlay on a picture. The transform renders into a temporary texture and
 * copies that to the destination with a PassKernel. The overlay kernel recomputes its centring
 * whenever its parameters are bound, so one instance can serve several overlays and destinations
 * in turn.
 */
#include "lumivane/processor/overscan_overlay.hpp"

namespace lumivane {

TransformKernel::TransformKernel(const void* command_queue, const Options& options,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kTransformationSignature.name, source, destination, wait_until_completed, library_path),
      options_(options) {}

TransformKernel::~TransformKernel() = default;

void TransformKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
}

void TransformKernel::process() {
  const auto destination = get_destination();
  if (!destination) return;
  const auto source = get_source();
  // The shader writes to a texture of its own because the destination may also be the input, as it
  // is when no source is set. Drawing straight into it would read texels already overwritten.
  auto tmp = destination->get_desc().make(get_command_queue());
  execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kTransformationSignature,
              {{"source", source ? source : destination},
               {"destination", tmp},
               {"scale_x", options_.scale_x},
               {"scale_y", options_.scale_y},
               {"x", options_.x},
               {"y", options_.y},
               {"angle", options_.angle}});
    return CommandEncoder::Size{tmp->get_width(), tmp->get_height(), tmp->get_depth()};
  });
  // The copy runs after the transform on the same queue and is the step that fills the
  // destination.
  PassKernel(get_command_queue(), tmp, destination, get_wait_completed(), {}).process();
}

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, Options options,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kOverscanOverlaySignature.name, source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      options_(options) {}

// Makes a reusable kernel with full opacity and no flips. Source, destination and overlay start
// out null and must be set before the first process call.
OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue)
    : OverscanOverlayKernel(command_queue, nullptr, nullptr, nullptr, Options{1.0f, false, false}, false, {}) {}

OverscanOverlayKernel::~OverscanOverlayKernel() = default;

void OverscanOverlayKernel::center_overlay() {
  const auto destination = get_destination();
  // Without both textures there is nothing to centre, and the previous offset stays in place.
  if (!destination || !overlay_) return;
  // The sizes become floats before subtracting, as unsigned values would wrap when the overlay is
  // larger. An overlay 1800 wide on 1920 gives 60; one 2000 wide gives -40.
  offset_ = math::float2{
      (static_cast<float>(destination->get_width()) - static_cast<float>(overlay_->get_width())) / 2.0f,
      (static_cast<float>(destination->get_height()) - static_cast<float>(overlay_->get_height())) / 2.0f};
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
  // Must come before the binding, so that the offset belongs to the overlay and destination set at
  // present.
  center_overlay();
  gpu::bind_parameters(encoder, kOverscanOverlaySignature,
                       {{"overlay", overlay_},
                        {"opacity", options_.opacity},
                        {"is_h_flipped", options_.is_h_flipped},
                        {"is_v_flipped", options_.is_v_flipped},
                        {"offset", gpu::Float2{{offset_[0], offset_[1]}}}});
}

}  // namespace lumivane
