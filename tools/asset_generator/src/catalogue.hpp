#pragma once
// Every built-in image set: its symbol in the module, its images and how each one is drawn.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "lumivane/framework/gate_table.hpp"

namespace lumivane::assetgen {

struct ImagePlan {
  int width;
  int height;
  int channels;
  /// Draws the image; a later attempt draws a new one for an image that came out empty.
  std::function<cv::Mat(int attempt)> draw;
};

struct SetPlan {
  std::string symbol;  // the set's blob is lumivane_asset_<symbol>
  std::string caption;
  std::vector<ImagePlan> images;
  /// Damage sets must hold no two equal images and no empty one.
  bool distinct = false;
};

struct Catalogue {
  std::vector<SetPlan> sets;
  /// Per gate of the gate list, the symbols of its six sets in gate-list order; shared sets
  /// appear under several gates.
  std::array<std::array<std::string, gate_table::kSetsPerGate>, gate_table::kGateCount> gate_sets;
  std::vector<std::string> damage_sets;  // dust, hairs, scratches
  std::vector<std::string> legend_sets;  // gradient, scale
};

Catalogue make_catalogue();

}  // namespace lumivane::assetgen
