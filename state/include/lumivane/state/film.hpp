#pragma once
// Film side of the State: film profile, film compression, expansion and print.

#include <cstdint>

#include "lumivane/state/value_types.hpp"

namespace lumivane::states {

/// The film profile, and the print medium inside the print record.
struct FilmProfile {
  bool include = true;
  bool enabled = true;
  bool compensate_paper = false;
  /// Push/pull index.
  float iso_index = 0.0f;
  ValueRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  /// The profile's built-in compression.
  bool compression_enabled = true;
  ValueRange compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  CLutFile profile;
};

struct FilmCompression {
  bool include = true;
  bool enabled = false;
  ValueRange impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Cut white_point{100.0f, 50.0f, 120.0f};
  ValueRange range{30.0f, 0.0f, 100.0f, 0.0f, 0.9f};
  ValueRange color_density{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct ClipRange {
  float low = 0.001f;
  float high = 0.001f;
};

struct Expand {
  struct Value {
    /// An LMVN_BlendingMode: 0 Normal, 1 Luma.
    std::int32_t mode = 0;
    float impact = 1.0f;
  };

  bool include = true;
  bool enabled = true;
  bool auto_enabled = false;
  Cut blacks{0.0f, -20.0f, 30.0f};
  Cut whites{100.0f, 30.0f, 120.0f};
  Value value;
  ClipRange clipping;
};

struct ColorHead {
  struct Blending {
    /// An LMVN_BlendingMode.
    std::int32_t mode = 0;
    ValueRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  };

  bool include = true;
  bool enabled = false;
  ValueRange yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  ValueRange magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  ValueRange cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  ValueRange preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Blending blending;
  bool preserve_density = false;
  /// The three filter sliders move together.
  bool colors_gang = false;
};

struct SplitToning {
  bool enabled = false;
  ValueRange shadows{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  ValueRange midtones{0.0f, -100.0f, 100.0f, -0.65f, 0.65f};
  ValueRange highlights{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
};

struct Print {
  bool include = true;
  bool enabled = true;
  /// A Cineon print-log transform follows the print profile.
  bool cineon_print_space = false;
  FilmProfile print_media = make_print_media();
  float print_density = 4.0f;
  float exposure = 0.0f;
  ValueRange tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  ValueRange color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  ValueRange saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  bool print_film_emulation = false;
  /// LMVN_PrintExposureModel: 100 contrast model, 200 normal model.
  std::int32_t print_model = 200;
  ColorHead color_head;
  SplitToning toning;

 private:
  static FilmProfile make_print_media() {
    FilmProfile media;
    media.compression_enabled = false;
    return media;
  }
};

}  // namespace lumivane::states
