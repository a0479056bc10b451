#pragma once
// The built-in film gates: the scan geometry of each, its shape and perforation items, and the
// geometry that places a gate image over a picture of any size.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/framework/image_sets.hpp"
#include "lumivane/gpu/texture.hpp"
#include "lumivane/state/frame.hpp"
#include "lumivane/state/math.hpp"
#include "lumivane/state/patch.hpp"

namespace lumivane {

/// The geometry of one gate scan in pixels of the scan, origin top left, y downwards.
struct GateFrame {
  math::float2 frame_size;  // W, H
  math::float2 top_left;
  math::float2 bottom_left;
  math::float2 bottom_right;
  math::float2 top_right;

  /// Normalised centre of the picture area.
  math::float2 center() const;
  /// Picture-area size in scan pixels.
  math::float2 size() const;
};

/// One image item of a gate: a gate shape or a perforation strip.
struct GateShape {
  states::PatchState state;
  /// The item's frames, shared with the built-in image set.
  SharedImageSet frames;
  /// For perforations: strip shown on the left / right of the picture.
  std::uint8_t left = 1;
  std::uint8_t right = 1;
};

struct OverscanBundleDefinition {
  std::string id;
  std::string caption;
  std::vector<std::int32_t> tags;
  float aspect = 0.0f;
  GateFrame frame;
  /// Normal, Sharp, Rounded, OFF.
  std::vector<GateShape> gates;
  /// The first serves perforation mode 0, the second mode 1.
  std::array<GateShape, 2> perforations;
  /// Added to the overscan exposure for the gate and perforation layer.
  float exposure = 0.0f;

  /// The first shape whose id equals `shape_id` exactly; throws std::runtime_error when none does.
  const GateShape& get_gate(const std::string& shape_id) const;
  /// The scale at which a gate image of size `source`, first brought to the width of `target`,
  /// makes its picture area cover `target`.
  float fill_scale(const TextureDesc& target, const TextureDesc& source) const;
  /// The state's scale slider mapped onto [1, fill scale].
  float zoom_scale(const states::Overscan& state, const TextureDesc& target, const TextureDesc& source) const;
  /// The state's lens zoom slider mapped, inverted, onto the lens range.
  float lens_zoom_scale(const states::Overscan& state, const TextureDesc& target, const TextureDesc& source) const;
  /// The size a gate or perforation image of size `source` is resampled to for `target`.
  TextureDesc fitted_desc(const states::Overscan& state, const TextureDesc& target, const TextureDesc& source,
                          bool fit_height) const;
};

/// The seven built-in gates in the order of every gate choice; made when the module loads.
const std::vector<OverscanBundleDefinition>& overscan_bundle_definitions();

}  // namespace lumivane
