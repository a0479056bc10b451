#pragma once
// Profile files for the profile stages' tests: cubes of per-channel curves written as the
// square LUT images the profile files carry, in a temporary folder.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumivane/state/value_types.hpp"
#include "support/test_support.hpp"

namespace lumivane::test {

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
    for (const auto& curve : payload_curves) payloads.push_back(square_lut_png(c, curve));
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
