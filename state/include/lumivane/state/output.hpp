#pragma once
// End of the State: output, monitoring aids, LUT export options and the two tools no build creates.

#include <cstdint>

#include "lumivane/state/value_types.hpp"

namespace lumivane::states {

struct FalseColors {
  bool include = true;
  bool enabled = false;
  bool scale_enabled = true;
};

struct ClippingColors {
  bool include = true;
  bool enabled = false;
  /// Values below count as clipped shadows.
  float low = 5.0f / 255.0f;
  /// Values above count as clipped highlights.
  float high = 250.0f / 255.0f;
};

struct Output {
  bool include = true;
  bool space_active = true;
  FalseColors false_colors;
  ClippingColors clipping_colors;
  /// Blend of the processed over the unprocessed picture.
  ValueRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

/// Options read only by the LUT generator.
struct Export {
  struct Options {
    /// 0 the 17-point LUT, 1 the 33-point LUT.
    std::int32_t resolution = 1;
  };
  struct Enabled {
    bool grain = false;
    bool bloom = false;
    bool halation = false;
    bool vignette = false;
    bool film_damage = false;
    bool auto_expand = false;
    bool film_breath = false;
    bool gate_weave = false;
    bool overscan = false;
    bool camera_profile = true;
    bool film_compression = true;
    bool developer = true;
  };

  Options options;
  Enabled enabled;
};

struct Blur {
  bool include = false;
  bool enabled = false;
  bool legacy = false;
  /// The three radii move together.
  bool gang = true;
  ValueRange red_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  ValueRange green_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  ValueRange blue_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
};

struct ColorChecker {
  bool include = false;
  bool enabled = false;
  /// Index into chart_captions.
  std::int32_t chart = 0;
};

}  // namespace lumivane::states
