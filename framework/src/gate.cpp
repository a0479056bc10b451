/*
 * Builds one overscan bundle per row of the gate table and does the arithmetic that sizes a gate's
 * frame image for a render target. The list is made once, in table order, and handed out by
 * reference. The scale methods build on each other: the frame's centre and size give the fill
 * scale, which sets the far end of both zoom ranges, and the fitted descriptor takes its size from
 * the zoom.
 */
#include "lumivane/framework/gate.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "lumivane/platform/error.hpp"

namespace lumivane {

// The result is a fraction of the whole frame, so 0.5 is the middle. With a width of 1000, a left
// edge at 100 and a right edge at 940 it is 1040 / 2 / 1000 = 0.52.
math::float2 GateFrame::center() const {
  const float w = frame_size.x, h = frame_size.y;
  return {(top_right.x + top_left.x) / 2.0f / w, (bottom_left.y + top_left.y) / 2.0f / h};
}

math::float2 GateFrame::size() const { return {top_right.x - top_left.x, bottom_left.y - top_left.y}; }

// The first match wins. The reference points into gates, so it is good only while the bundle lives
// and that vector is unchanged.
const GateShape& OverscanBundleDefinition::get_gate(const std::string& shape_id) const {
  for (const auto& shape : gates)
    if (shape.state.id == shape_id) return shape;
  const Error error(kNotFound, error_format("Gate %s not found: ", shape_id.c_str()));
  throw std::runtime_error(error.message());
}

float OverscanBundleDefinition::fill_scale(const TextureDesc& target, const TextureDesc& source) const {
  const float tw = static_cast<float>(target.width), th = static_cast<float>(target.height);
  // A source 2000 wide with a 1600 x 1200 opening on a 1000 x 500 target gives k = 0.5 and ratios
  // of 1.25 and 0.83. The larger one is taken, since the smaller would leave the opening short of
  // the target's width.
  const float k = tw / static_cast<float>(source.width);
  const math::float2 picture = frame.size();
  const float s = std::max(tw / (k * picture.x), th / (k * picture.y));
  const math::float2 c = frame.center();
  // An opening off centre gets extra scale, by the axis that is further off. The square root makes
  // small offsets count: 0.01 off centre already gives m = 1.1.
  const float m = std::max(1.0f + std::sqrt(std::abs(c.x - 0.5f)), 1.0f + std::sqrt(std::abs(c.y - 0.5f)));
  return s * m;
}

float OverscanBundleDefinition::zoom_scale(const states::Overscan& state, const TextureDesc& target,
                                           const TextureDesc& source) const {
  const float fill = fill_scale(target, source);
  const states::ValueRange range{state.scale.value, state.scale.min, state.scale.max, 1.0f, fill};
  // A scale from past the slider's ends (a host that does not clamp, NaN) would size the fitted
  // frame past any picture: the zoom stays between the frame as it is and the frame filled.
  const float zoom = range.mapped(false);
  // std::clamp needs its bounds in order, and fill can fall below 1 when the opening is larger
  // than the source. NaN is tested apart because clamp would pass it on to a cast to an integer,
  // which is undefined.
  return std::isnan(zoom) ? 1.0f : std::clamp(zoom, std::min(1.0f, fill), std::max(1.0f, fill));
}

float OverscanBundleDefinition::lens_zoom_scale(const states::Overscan& state, const TextureDesc& target,
                                                const TextureDesc& source) const {
  const float f = fill_scale(target, source);
  float m = 1.0f;
  if (f > 0.0f) {
    // m ends as the smaller of f and 1 / f: 1.25 gives 0.8, and 0.8 gives 1.25 and then 0.8 again.
    // A fill scale of zero or less skips the division and leaves the range flat at 1.
    m = 1.0f / f;
    if (m > 1.0f) m = 1.0f / m;
  }
  const states::ValueRange range{state.lens_zoom.value, state.lens_zoom.min, state.lens_zoom.max, 1.0f, m};
  return range.mapped(true);
}

TextureDesc OverscanBundleDefinition::fitted_desc(const states::Overscan& state, const TextureDesc& target,
                                                  const TextureDesc& source, bool fit_height) const {
  // Starting from a copy keeps every field of the source other than width and height.
  TextureDesc fitted = source;
  const float tw = static_cast<float>(target.width), th = static_cast<float>(target.height);
  const float sw = static_cast<float>(source.width), sh = static_cast<float>(source.height);
  if (fit_height) {
    fitted.height = target.height;
    fitted.width = static_cast<std::uint64_t>(std::floor(th / sh * sw));
  } else {
    const float z = zoom_scale(state, target, source);
    // Both sides take the same zoom, so the source's proportions hold up to rounding down. A 2000
    // x 1500 source on a target 1000 wide with z = 1.25 becomes 1250 x 937.
    fitted.height = static_cast<std::uint64_t>(std::floor(tw / sw * sh * z));
    fitted.width = static_cast<std::uint64_t>(std::floor(z * tw));
  }
  return fitted;
}

namespace {

/// Patch settings of a gate item: only enabled, name and id matter to gates; the rest carry the
/// record's defaults with all four flags set.
states::PatchState item_state(std::string_view name, std::string_view id) {
  states::PatchState state;
  state.enabled = true;
  state.name = std::string(name);
  state.id = std::string(id);
  return state;
}

std::vector<OverscanBundleDefinition> make_definitions() {
  std::vector<OverscanBundleDefinition> list;
  for (std::size_t g = 0; g < gate_table::kGateCount; ++g) {
    const auto& row = gate_table::kGates[g];
    const auto& geo = row.geometry;
    OverscanBundleDefinition def;
    def.id = std::string(row.id);
    def.caption = std::string(row.caption);
    def.tags = {0, 1};
    def.aspect = row.aspect;
    def.frame = GateFrame{{geo.width, geo.height},
                          {geo.tl_x, geo.tl_y},
                          {geo.bl_x, geo.bl_y},
                          {geo.br_x, geo.br_y},
                          {geo.tr_x, geo.tr_y}};
    for (std::size_t s = 0; s < gate_table::kShapes.size(); ++s) {
      const auto& shape = gate_table::kShapes[s];
      const std::string_view id = s == 1 ? row.sharp_shape_id : shape.id;
      // The shape's index doubles as its SetItem, so the order of kShapes must match the first
      // values of that enum.
      def.gates.push_back(
          GateShape{item_state(shape.name, id), gate_frame_set(g, static_cast<gate_table::SetItem>(s)), 1, 1});
    }
    // Both perforation items share name, id and side flags and differ only in their frames.
    for (std::size_t p = 0; p < 2; ++p) {
      const auto item = p == 0 ? gate_table::SetItem::perforation_a : gate_table::SetItem::perforation_b;
      def.perforations[p] = GateShape{item_state(row.perforation_name, row.perforation_id), gate_frame_set(g, item),
                                      static_cast<std::uint8_t>(row.perforation_left),
                                      static_cast<std::uint8_t>(row.perforation_right)};
    }
    def.exposure = row.exposure;
    list.push_back(std::move(def));
  }
  return list;
}

}  // namespace

const std::vector<OverscanBundleDefinition>& overscan_bundle_definitions() {
  static const std::vector<OverscanBundleDefinition> list = make_definitions();
  return list;
}

namespace {
[[maybe_unused]] const bool gates_registered = (overscan_bundle_definitions(), true);
}

}  // namespace lumivane
