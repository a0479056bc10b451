#pragma once
// Settings of one kind of image patch laid over the picture: a damage kind or a gate item.

#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/state/value_types.hpp"

namespace lumivane::states {

struct PatchState {
  bool enabled = true;
  std::string name;
  /// The key by which the film damage list is updated.
  std::string id;
  /// Factor on the number of patches drawn; the damage curves set it per frame.
  float amount_factor = 1.0f;
  /// Picture width the patch sizes refer to.
  std::uint64_t reference_width = 3840;
  bool random_scale_y = true;
  bool random_scale_x = true;
  bool random_warp = true;
  bool random_angle = true;
  ValueRange amount{4.0f, 0.0f, 128.0f, 0.0f, 128.0f};
  ValueRange negative_balance{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange size_balance{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange scale{50.0f, 0.0f, 100.0f, 0.0f, 2.0f};
  ValueRange chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

/// The default settings of the built-in damage kinds, in the order of every kind list of the
/// plug-in: dust, hairs, scratches. The damage patch repository pairs them with their image sets.
const std::vector<PatchState>& default_damage_types();

}  // namespace lumivane::states
