#pragma once
// Input side of the State: colour space, camera profile, white balance, CA reduction, developer.

#include "lumivane/state/stream_space.hpp"
#include "lumivane/state/value_types.hpp"

namespace lumivane::states {

struct Camera {
  struct Exposure {
    bool enabled = true;
    /// The input tool stores its host parameter divided by delim.
    float compensation = 0.0f;
    float min = -3.0f;
    float max = 3.0f;
    float delim = 4.0f;
  };

  bool include = true;
  /// The camera profile stage runs when this is set and the input space is the camera entry.
  bool enabled = true;
  CLutFile profile;
  Exposure exposure;
};

struct WhiteBalance {
  ValueRange temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  ValueRange tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
};

struct CAReduction {
  bool include = true;
  bool enabled = false;
  float basic_size = 720.0f;
  ValueRange amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};
};

struct Developer {
  bool include = true;
  bool enabled = false;
  ValueRange contrast{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  ValueRange midtone_point{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  ValueRange color_contrast{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange color_boost{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
};

struct Input {
  bool include = true;
  bool enabled = false;
  /// The source is uploaded as half floats.
  bool precision_half = true;
  bool space_active = true;
  LMVN_StreamSpace space;
  /// The input space list's default entry; the input transform also runs when space differs from it.
  LMVN_StreamSpace default_space;
  Camera camera;
  WhiteBalance wb;
  CAReduction ca_reduction;
  Developer developer;
};

}  // namespace lumivane::states
