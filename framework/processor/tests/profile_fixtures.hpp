#pragma once
// Profile files for the profile stages' tests: cubes of per-channel curves written as the
// square LUT images the profile files carry, in a temporary folder.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/state/value_types.hpp"
#include "support/test_support.hpp"

namespace lumivane::test {

using Curve = std::function<float(float)>;

/// A 16-bit PNG in the square layout, c^3 x c^3 pixels for c^2 nodes per axis (red along a tile,
/// green down a tile, blue across the tiles), each channel holding curve(node / (nodes - 1)).
inline std::string curve_cube_png(int c, const Curve& curve) {
  const int n = c * c, side = c * c * c;
  cv::Mat image(side, side, CV_16UC3);
  const auto node = [&](int i) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(curve(i / float(n - 1)), 0.0f, 1.0f) * 65535.0));
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int blue = x / n + c * (y / n);
      image.at<cv::Vec3w>(y, x) = cv::Vec3w(node(blue), node(y % n), node(x % n));
    }
  std::vector<std::uint8_t> png;
  if (!cv::imencode(".png", image, png)) throw std::runtime_error("PNG encoding failed");
  return std::string(png.begin(), png.end());
}

/// What a per-channel curve cube of `nodes` nodes gives under linear filtering at node centres:
/// the curve interpolated linearly between its nodes.
inline float cube_value(const Curve& curve, int nodes, float v) {
  const float x = std::clamp(v, 0.0f, 1.0f) * float(nodes - 1);
  const int i = std::min(static_cast<int>(x), nodes - 2);
  const float f = x - float(i);
  const float a = std::round(std::clamp(curve(i / float(nodes - 1)), 0.0f, 1.0f) * 65535.0f) / 65535.0f;
  const float b = std::round(std::clamp(curve((i + 1) / float(nodes - 1)), 0.0f, 1.0f) * 65535.0f) / 65535.0f;
  return a + (b - a) * f;
}

/// A profile file of one curve cube per payload, and the reference to it a State carries.
class ProfileFolder {
 public:
  states::CLutFile write(const std::string& name, const std::vector<Curve>& payload_curves, int c = 4) const {
    std::vector<std::string> payloads;
    for (const auto& curve : payload_curves) payloads.push_back(curve_cube_png(c, curve));
    const bool film = name.size() > 5 && name.substr(name.size() - 5) == ".mlut";
    write_text(folder_ / name, profile_packet(film ? "mlutAttributes" : "clutAttributes", {{"nsid", name}}, payloads));
    states::CLutFile ref;
    ref.id = name;
    ref.is_exist = true;
    ref.storage_dir_path = folder_.path() + "/";
    ref.local_path = name;
    ref.cache_dir_path = folder_ / "cache";
    std::filesystem::create_directories(ref.cache_dir_path);
    return ref;
  }

 private:
  TempFolder folder_;
};

}  // namespace lumivane::test
