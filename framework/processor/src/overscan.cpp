/*
 * Sets a picture into a scanned film gate and publishes a matching mask. The process method places
 * and scales the picture with overscan_placement, optionally vignettes it, has OverscanAssembler
 * build the gate layer and its mask, then draws both through one reused overlay kernel. A turned
 * film is handled by rotating the source first and the results last, so the steps between work in
 * the turned frame. When the gate or its layer cannot be had, fallback fills the destination and
 * publish is not reached. One-texel zero textures are shared through a locked cache.
 */
#include "lumivane/processor/overscan.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "lumivane/framework/gate.hpp"
#include "lumivane/framework/gate_repository.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/processor/overscan_assembler.hpp"
#include "lumivane/processor/overscan_overlay.hpp"
#include "lumivane/processor/vignette.hpp"

namespace lumivane {

namespace {

TextureDesc with_size(TextureDesc desc, std::size_t width, std::size_t height) {
  desc.width = width;
  desc.height = height;
  return desc;
}

// Entries are keyed by queue serial, and the watch callback drops a queue's entries under the same
// mutex that lookups take. The watch is declared last, so it is destroyed before the map and the
// mutex its callback uses.
struct ZeroTexels {
  std::mutex mutex;
  std::map<std::pair<QueueSerial, TextureDesc::PixelFormat>, std::shared_ptr<TextureHolder>> texels;
  QueueWatch watch{[this](QueueSerial queue) {
    std::lock_guard lock(mutex);
    std::erase_if(texels, [&](const auto& entry) { return entry.first.first == queue; });
  }};
};

ZeroTexels& zero_texels() {
  static ZeroTexels cache;
  return cache;
}

/// A texture of one texel of zero in `desc`'s format, one per queue and format: sampled onto any
/// size it reads as zero everywhere, so nothing undefined can reach a result and no frame of
/// zeros is uploaded per run.
std::shared_ptr<TextureHolder> zero_texel(const void* queue, const TextureDesc& desc) {
  const QueueSerial serial = queue_serial(queue);
  ZeroTexels& cache = zero_texels();
  std::lock_guard lock(cache.mutex);
  auto& texel = cache.texels[{serial, desc.pixel_format}];
  if (!texel) {
    // The upload covers exactly one texel: 4 channels of 4 bytes would need 16 zero bytes. It
    // happens only when the queue and format have no entry yet.
    const std::vector<std::uint8_t> zeros(desc.channels * TextureDesc::channel_size(desc.pixel_format), 0);
    texel = with_size(desc, 1, 1).make(queue, zeros.data());
  }
  return texel;
}

// Turns with Rotate90Mode::down to undo the up turn that process gives the source. The dispatch
// covers the size of `to`, so that texture must already have the upright dimensions.
void rotate(const void* queue, const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to) {
  Function rotation(queue, kRotate90Signature.name, false, {});
  rotation.execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kRotate90Signature,
              {{"source", from}, {"destination", to}, {"up", static_cast<std::int32_t>(Rotate90Mode::down)}});
    return CommandEncoder::Size{to->get_width(), to->get_height(), to->get_depth()};
  });
}

}  // namespace

void impl::release_zero_texels() {
  ZeroTexels& cache = zero_texels();
  // Only the cache's own references go. A texel still held through another shared pointer lives
  // on, and the next zero_texel call makes a new one.
  std::lock_guard lock(cache.mutex);
  cache.texels.clear();
}

OverscanPlacement overscan_placement(const OverscanBundleDefinition& gate, const states::Overscan& overscan,
                                     const TextureDesc& target) {
  const math::float2 area = gate.frame.size();
  // The casts drop any fraction of the gate's picture area, so a width of 1920.7 counts as 1920.
  const TextureDesc picture =
      with_size(target, static_cast<std::size_t>(area[0]), static_cast<std::size_t>(area[1]));
  OverscanPlacement p;
  p.fit = gate.fill_scale(target, picture);
  p.zoom = gate.zoom_scale(overscan, target, picture);
  p.lens = gate.lens_zoom_scale(overscan, picture, target);
  p.offset_x = overscan.offset_x.mapped();
  p.offset_y = overscan.offset_y.mapped();
  // The target is already turned when process calls this, so the two user offsets trade axes.
  if (overscan.film_orientation == 1) std::swap(p.offset_x, p.offset_y);
  const math::float2 center = gate.frame.center();
  // The shift is measured from the middle: a centre at 0.54 gives 0.04, or -0.04 once the gate is
  // mirrored. The user's offset is added later and is not mirrored.
  float hx = center[0] - 0.5f;
  if (overscan.flip) hx = -hx;
  // A picture area centred in its frame (fit 1) has no shift to fade out: its limit is 0.
  const float fade = p.fit != 1.0f ? (p.fit - p.zoom) / (p.fit - 1.0f) : 0.0f;
  // A fade that is infinite or not a number is dropped here, leaving the user's offset alone to
  // decide the position. The vertical shift below has no fade.
  p.shift_x = std::isfinite(fade) ? hx * fade + p.offset_x : p.offset_x;
  p.shift_y = (center[1] - 0.5f) + p.offset_y;
  return p;
}

OverscanKernel::OverscanKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      OverscanMask(),
      impl_(std::make_shared<impl::OverscanKernelImpl>(impl::OverscanKernelImpl{this, State{}})) {
  set_state(state);
}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::set_state(const State& state) { impl_->state = state; }

void OverscanKernel::fallback() {
  const State& state = impl_->state;
  if (state.vignette_options.enabled) {
    VignetteKernel(get_command_queue(), state, get_source(), get_destination(), get_wait_completed(),
                   get_library_path())
        .process();
  } else {
    Kernel::process();
  }
}

void OverscanKernel::process() {
  const State& state = impl_->state;
  const void* queue = get_command_queue();
  auto source = get_source();
  const auto destination = get_destination();
  // Turned off, or without a texture to work on, the effect leaves the whole job to fallback
  // before the gate is looked up.
  if (!source || !destination || !state.overscan.enabled) return fallback();
  const TextureDesc d = source->get_desc();
  const states::Overscan ov = state.overscan;
  const auto& gate = impl::repo_find(*impl::gate_repo(), fnv1a_64(ov.id));
  if (!gate) return fallback();

  const bool turned = ov.film_orientation == 1;
  // From here `source` is the turned picture and `t` describes it, while `d` keeps the upright
  // description needed for the mask at the end.
  if (turned) source = TextureHolder::Rotate90(source, Rotate90Mode::up);
  const TextureDesc t = source->get_desc();
  auto framed = t.make(queue);
  const OverscanPlacement p = overscan_placement(*gate, ov, t);

  TransformKernel(queue, {-p.shift_x, -p.shift_y, 0.0f, p.lens, p.lens}, source, framed, false, {}).process();

  if (state.vignette_options.include && state.vignette_options.enabled) {
    // The vignette must follow the placed picture, so a copy of the state is adjusted and the
    // kernel's own state stays as set. The gradient scales with the lens factor, and the position
    // moves by twice the gate's share of the shift: 0.024 becomes 0.048. The user's offset is
    // subtracted out and does not move it.
    State framed_state = state;
    auto& v = framed_state.vignette_options;
    v.gradient.value *= p.lens;
    v.position.coord = math::float2{v.position.coord[0] + 2.0f * (p.shift_x - p.offset_x),
                                    v.position.coord[1] + 2.0f * (p.shift_y - p.offset_y)};
    if (turned) v.ratio.value = -v.ratio.value;
    auto vignetted = t.make(queue);
    VignetteKernel(queue, framed_state, framed, vignetted, get_wait_completed(), get_library_path()).process();
    framed = vignetted;
  }

  auto layer = std::make_shared<OverscanAssembler>(framed, gate, ov)->assemble();
  if (!layer) return fallback();

  // The layer is the gate's whole scan frame; what reaches past the picture is cut away evenly.
  const float lw = static_cast<float>(layer->layer->get_width());
  const float lh = static_cast<float>(layer->layer->get_height());
  const float gw = static_cast<float>(framed->get_width());
  const float gh = static_cast<float>(framed->get_height());
  if (lw > gw || lh > gh) {
    // The cut is a fraction of the layer, halved for two sides: a 2000 wide layer over a 1920 wide
    // picture loses 80 / 2000 * 0.5 = 0.02, or 40 texels, on each side. Layer and mask take the
    // same cut to stay aligned. An axis that already fits is not cut.
    const float lr = lw > gw ? (lw - gw) / lw * 0.5f : 0.0f;
    const float tb = lh > gh ? (lh - gh) / lh * 0.5f : 0.0f;
    layer->layer = TextureHolder::Crop(layer->layer, lr, lr, tb, tb);
    layer->mask = TextureHolder::Crop(layer->mask, lr, lr, tb, tb);
    if (!layer->layer || !layer->mask) return fallback();
  }

  // A turned result needs a texture in the turned frame first; the destination receives it through
  // the rotation below.
  const auto output = turned ? t.make(queue) : destination;
  OverscanOverlayKernel overlay(queue);
  overlay.set_source(framed);
  overlay.set_destination(output);
  overlay.set_overlay(layer->layer);
  overlay.process();
  // The mask layer is opaque, so what lies under it never shows; a zero source keeps it that way.
  auto mask = t.make(queue);
  overlay.set_source(zero_texel(queue, t));
  overlay.set_destination(mask);
  overlay.set_overlay(layer->mask);
  overlay.process();

  if (turned) {
    rotate(queue, output, destination);
    // The mask is turned back into a texture with the original source's description, so that it
    // lines up with the upright destination when published.
    auto upright = d.make(queue);
    rotate(queue, mask, upright);
    mask = upright;
  }
  publish(mask);
}

}  // namespace lumivane
