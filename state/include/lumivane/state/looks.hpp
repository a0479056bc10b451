/*
 * Holds the default settings of the light and texture stages as plain records. A ValueRange lists
 * value, min and max, then the output range that mapped() works with; a BoundedValue has no output
 * range. Nothing in these records clamps a number. The two radius methods compute their result
 * from the bloom slider on each call, so there is no stored radius to keep in step.
 */
#pragma once
// Light and texture tools: grain, halation, bloom and vignette.

#include <cstdint>

#include "lumivane/state/math.hpp"
#include "lumivane/state/value_types.hpp"

namespace lumivane::states {

struct CanvasSize {
  float width = 5200.0f;
  float height = 3100.0f;
};

// Reading a grain preset starts from a default-built record, so changing a default here also
// changes what older presets give for the keys they lack.
struct Grain {
  bool include = true;
  bool enabled = true;
  CanvasSize canvas_size;
  ValueRange scale{1.0f, 1.0f, 48.0f, 1.0f, 2.5f};
  BoundedValue amount{20.0f, 0.0f, 100.0f};
  BoundedValue shadows{50.0f, 0.0f, 100.0f};
  BoundedValue midtones{75.0f, 0.0f, 100.0f};
  BoundedValue highlights{50.0f, 0.0f, 100.0f};
  BoundedValue color{50.0f, 0.0f, 100.0f};
  /// Runs backwards: min 100, max 0.
  ValueRange resolution_factor{75.0f, 100.0f, 0.0f, 0.1f, 16.0f};
  float cluster_size = 1.6f;
  float rotation = 1.0f;
  bool is_colored = true;
  bool is_clustered = true;
  std::int32_t resolution_type = 0;
  /// 0 the film grain stage, 1 the scan grain stage.
  std::int32_t type = 0;
};

struct MaskView {
  /// Show the stage's mask instead of the picture.
  bool mode = false;
  float level = 1.0f;
};

struct HalationExposure {
  ValueRange threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
  // The output range is offset by 0.05 from that of low: low stops at 0.95, while high starts at
  // 0.05 and does not reach 0.
  ValueRange high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};
};

struct Halation {
  bool include = true;
  bool enabled = false;
  float basic_size = 1080.0f;
  MaskView mask_view;
  HalationExposure exposure;
  ValueRange local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
  ValueRange hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // The output range crosses zero, so the low end of the slider stands for a negative power.
  ValueRange power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
  ValueRange smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
  ValueRange opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct EdgesMask {
  float edge_radius = 5.0f;
  float edge_width = 4.0f;
  float edge_strength = 2.0f;
  ValueRange details_radius{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct Thresholds {
  float upper_value = 80.0f;
  float min = 0.0f;
  float max = 100.0f;
};

struct InverseMask {
  float edge_radius = 32.0f;
};

struct BloomEmitter {
  Thresholds thresholds;
  ValueRange diffusion_amount{70.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange brightness_amplify{50.0f, 0.0f, 100.0f, 0.0f, 1.1f};
  InverseMask inverse_mask;

  // A mapped amount of 0.5 gives a radius of 0.5 * 12 = 6.
  float diffusion_radius() const noexcept { return diffusion_amount.mapped() * 12.0f; }
};

struct Bloom {
  bool include = true;
  bool enabled = false;
  float basic_size = 1080.0f;
  MaskView mask_view;
  ValueRange lights_mask_level{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  EdgesMask edges_mask;
  BloomEmitter bloom;
  ValueRange falloff{30.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  // Reads the emitter's own slider with three times the emitter's factor: a mapped amount of 0.5
  // gives 18 here and 6 there. Moving that slider changes both radii.
  float diffusion_radius() const noexcept { return bloom.diffusion_amount.mapped() * 36.0f; }
};

struct VignettePosition {
  /// Centre in normalised picture coordinates, -1 to 1 per axis, 0 at the picture centre.
  math::float2 coord;
  /// A drag of the centre overlay is under way.
  bool in_progress = false;
};

struct Vignette {
  bool include = true;
  bool enabled = false;
  MaskView mask_view;
  ValueRange gradient{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange feather{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  /// The raw value is the exposure in stops.
  ValueRange exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
  VignettePosition position;
  // Zero is the middle of this slider, not its low end, although the output range starts at 0.
  ValueRange ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
  ValueRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

}  // namespace lumivane::states
