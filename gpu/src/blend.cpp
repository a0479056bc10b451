/*
 * Launches the blend kernel with an overlay, a mask, an opacity and two mode numbers on top of the
 * usual source and destination. These values stay in members, and setup() binds them to the
 * kernel's arguments by name. An overlay must be there before process() runs, from the constructor
 * or from set_overlay(), since process() throws without one.
 */
#include "lumivane/gpu/blend.hpp"

#include <stdexcept>

namespace lumivane {

BlendKernel::BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay, const std::shared_ptr<TextureHolder>& mask,
                         float opacity, int mode, int interpolation, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kBlendSignature.name, source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      mask_(mask),
      opacity_(opacity),
      mode_(mode),
      interpolation_(interpolation) {
  // Without a mask, one white texel takes its place, so setup() has a texture for the mask
  // argument and can pass has_mask as true in both cases.
  if (!mask_) {
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    mask_ = TextureHolder::Make(command_queue, desc, white);
  }
}

void BlendKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
void BlendKernel::set_opacity(float opacity) { opacity_ = opacity; }

void BlendKernel::setup(CommandEncoder& encoder) {
  if (!overlay_) return;
  gpu::bind_parameters(encoder, kBlendSignature,
                       {{"overlay", overlay_},
                        {"has_mask", true},
                        {"opacity", opacity_},
                        {"mode", static_cast<std::int32_t>(mode_)},
                        {"int_mode", static_cast<std::int32_t>(interpolation_)},
                        {"mask", mask_}});
}

void BlendKernel::process() {
  if (!overlay_) throw std::runtime_error("Blend without an overlay texture: " + get_name());
  Kernel::process();
}

}  // namespace lumivane
