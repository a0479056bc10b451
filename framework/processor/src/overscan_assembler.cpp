/*
 * Builds the gate layer that is laid over the picture, together with its mask.
 * OverscanAssembler::assemble hands the gate and state to the shared gate cache, fetches the four
 * border pieces and two perforation strips, and derives the shader parameters from them.
 * OverscanAssembleKernel then composes everything in one pass that writes the layer and the damage
 * mask. If a piece is missing, assemble returns an empty pointer, which the caller has to test.
 */
#include "lumivane/processor/overscan_assembler.hpp"

#include <array>

#include "lumivane/framework/gate_cache.hpp"

namespace lumivane {

static_assert(sizeof(overscan_params_t) == 68, "the gate layer block is a 68-byte format");

namespace {

struct StripFlags {
  bool left;
  bool right;
};

/// A mirrored frame swaps the strips; a gate that names neither side shows both.
StripFlags flipped(StripFlags flags) {
  // Equal flags cover both cases, neither side named and both named, and show both strips.
  // Otherwise the sides trade places: left only becomes right only.
  if (flags.left == flags.right) return {true, true};
  return {flags.right, flags.left};
}

}  // namespace

overscan_params_t default_overscan_params() {
  // The braces zero the whole block first, so only the opacities that must start at full need
  // setting.
  overscan_params_t params{};
  params.perforation.left_opacity = 1.0f;
  params.perforation.right_opacity = 1.0f;
  params.opacity = 1.0f;
  return params;
}

OverscanAssembleKernel::OverscanAssembleKernel(
    const void* command_queue, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& gate_left,
    const std::shared_ptr<TextureHolder>& gate_right, const std::shared_ptr<TextureHolder>& gate_top,
    const std::shared_ptr<TextureHolder>& gate_bottom, const std::shared_ptr<TextureHolder>& perforation_left,
    const std::shared_ptr<TextureHolder>& perforation_right, overscan_params_t params, bool wait_until_completed,
    const std::string& library_path)
    : Kernel(command_queue, kOverscanAssembleSignature.name, source, destination, wait_until_completed, library_path),
      params_(params),
      gate_left_(gate_left),
      gate_right_(gate_right),
      gate_top_(gate_top),
      gate_bottom_(gate_bottom),
      perforation_left_(perforation_left),
      perforation_right_(perforation_right) {}

OverscanAssembleKernel::~OverscanAssembleKernel() = default;

// Needs a destination, whose size sets the dispatch. The parameter block is uploaded afresh on
// each call, so the buffer matches params_ at that moment.
void OverscanAssembleKernel::process() {
  params_buffer_ = MemoryHolder::Make(get_command_queue(), &params_, sizeof params_);
  const auto destination = get_destination();
  // The mask is a second output of the pass. It is created from the destination's description on
  // the first run and kept, so get_damage_mask can hand it over after process.
  if (!damage_mask_) damage_mask_ = destination->get_desc().make(get_command_queue());
  // With no source the destination fills the input slot, since the shader's signature still has
  // that texture to bind.
  const auto source = get_source() ? get_source() : destination;
  execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kOverscanAssembleSignature,
              {{"inTexture", source},
               {"outTexture", destination},
               {"gate_left", gate_left_},
               {"gate_right", gate_right_},
               {"gate_top", gate_top_},
               {"gate_bottom", gate_bottom_},
               {"perforation_left", perforation_left_},
               {"perforation_right", perforation_right_},
               {"damage_mask", damage_mask_},
               {"params", params_buffer_}});
    return CommandEncoder::Size{destination->get_width(), destination->get_height(), destination->get_depth()};
  });
}

OverscanAssembler::OverscanAssembler(const std::shared_ptr<TextureHolder>& target,
                                     const std::shared_ptr<OverscanBundleDefinition>& gate,
                                     const states::Overscan& state)
    : target_(target), gate_(gate), state_(state) {}

overscan_params_t OverscanAssembler::make_params(const OverscanBundleDefinition& gate, const states::Overscan& state,
                                                 std::size_t perforation_width, std::size_t frame_width) {
  overscan_params_t params = default_overscan_params();
  // The right strip starts where its width still fits before the frame's edge: a strip of 200 in a
  // frame of 2000 gives 1 - 0.1 = 0.9. A frame of width 0 would divide by zero and gets 0 instead.
  params.perforation.r_offset[0] =
      frame_width > 0 ? 1.0f - static_cast<float>(perforation_width) / static_cast<float>(frame_width) : 0.0f;
  // The first perforation entry decides the sides, so the gate must have at least one.
  const auto& item = gate.perforations[0];
  StripFlags flags{item.left != 0, item.right != 0};
  if (state.flip) flags = flipped(flags);
  // Mode 2 hides both strips whatever the flags say; in other modes a named side is shown at full
  // opacity.
  const float v = state.perforation_mode == 2 ? 0.0f : 1.0f;
  params.perforation.left_opacity = flags.left ? v : 0.0f;
  params.perforation.right_opacity = flags.right ? v : 0.0f;
  params.perforation.exposure = state.exposure + gate.exposure;
  return params;
}

std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::assemble() {
  if (!target_ || !gate_) return {};
  auto& cache = impl::gates_cache_instance();
  // The cache is shared, so the gate and state must be set before the patches are requested below;
  // otherwise they could belong to an earlier caller's gate.
  cache->set_bundle(gate_);
  cache->set_state(state_);
  const void* queue = target_->get_command_queue();
  const auto split = cache->get_gate_patch(queue, target_->get_desc(), false);
  if (!split || !split->left || !split->right || !split->top || !split->bottom) return {};
  // Each strip is requested with the description of the border piece on its own side, which is why
  // the split has to succeed first.
  const auto a = cache->get_perforation_patch(queue, split->left->get_desc(), true);
  if (!a || !a->texture) return {};
  const auto b = cache->get_perforation_patch(queue, split->right->get_desc(), true);
  if (!b || !b->texture) return {};

  const auto params = make_params(*gate_, state_, b->texture->get_width(), split->desc.width);
  // The layer takes the size of the split's frame, not the target's. It may come out larger than
  // the picture, and OverscanKernel::process then crops it.
  auto layer = split->desc.make(queue);
  // The kernel never reads its source; the framed picture stands there, so that no image is bound
  // for reading and writing at once.
  OverscanAssembleKernel kernel(queue, target_, layer, split->left, split->right, split->top, split->bottom,
                                a->texture, b->texture, params, false, {});
  kernel.process();
  // The mask exists only once the kernel has run, so it is read after process. Both textures
  // outlive the local kernel through their shared pointers.
  return std::make_shared<GateLayer>(GateLayer{layer, kernel.get_damage_mask()});
}

}  // namespace lumivane
