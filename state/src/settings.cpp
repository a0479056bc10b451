/*
 * Holds process-wide settings in independent atomics, fills them from a description of the host,
 * and provides the false-colour palette in two forms. Each setter and getter touches one atomic,
 * so a reader running beside apply_host_description may see some settings updated and others not.
 * Both palette forms come from the same constant table.
 */
#include "lumivane/state/settings.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace lumivane {

namespace settings {

namespace {

std::atomic<int> host_type{0};
std::atomic<bool> camera_input{true};
std::atomic<bool> extended_spaces{false};
std::atomic<int> overlay_type{0};
std::atomic<int> false_color_overlay_type{0};

// The overlay type and the false-colour overlay type the load action sets.
constexpr int kOverlayTypeAtLoad = 1000;
// The first DaVinci Resolve release whose camera input the camera profiles support.
constexpr int kFirstResolveWithCameraInput = 16;

}  // namespace

void set_host_type(int type) { host_type.store(type, std::memory_order_relaxed); }
int get_host_type() { return host_type.load(); }

void set_camera_input_enabled(bool enabled) { camera_input.store(enabled, std::memory_order_relaxed); }
bool camera_input_enabled() { return camera_input.load(); }

void set_extended_input_spaces(bool enabled) { extended_spaces.store(enabled, std::memory_order_relaxed); }
bool extended_input_spaces() { return extended_spaces.load(); }

void set_overlay_type(int type) { overlay_type.store(type, std::memory_order_relaxed); }
int get_overlay_type() { return overlay_type.load(std::memory_order_relaxed); }

void set_false_color_overlay_type(int type) { false_color_overlay_type.store(type, std::memory_order_relaxed); }
int get_false_color_overlay_type() { return false_color_overlay_type.load(std::memory_order_relaxed); }

// Matches the name without regard to case. For a name containing davinciresolve, version 15 turns
// camera input off and 16 turns it on; for other names the flag keeps whatever value it had.
void apply_host_description(const std::string& host_name, int host_major_version) {
  std::string lowered = host_name;
  // The unsigned char parameter matters: tolower is undefined for negative char values other than
  // EOF.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  set_host_type(0);
  if (lowered.find("davinciresolve") != std::string::npos)
    set_camera_input_enabled(host_major_version >= kFirstResolveWithCameraInput);
  set_overlay_type(kOverlayTypeAtLoad);
  set_false_color_overlay_type(kOverlayTypeAtLoad);
  set_extended_input_spaces(true);
}

}  // namespace settings

namespace {

constexpr float kPalette[16][3] = {
    {0.28f, 0.16f, 0.31f}, {0.16f, 0.36f, 0.53f}, {0.22f, 0.48f, 0.61f}, {0.30f, 0.59f, 0.65f},
    {0.42f, 0.60f, 0.63f}, {0.51f, 0.55f, 0.48f}, {0.48f, 0.70f, 0.35f}, {0.59f, 0.64f, 0.59f},
    {0.84f, 0.53f, 0.50f}, {0.87f, 0.66f, 0.64f}, {0.85f, 0.86f, 0.78f}, {0.95f, 0.93f, 0.52f},
    {1.00f, 0.97f, 0.33f}, {0.95f, 0.65f, 0.23f}, {0.93f, 0.27f, 0.18f}, {0.80f, 0.10f, 0.05f},
};

std::vector<math::float3> make_palette() {
  std::vector<math::float3> palette;
  palette.reserve(std::size(kPalette));
  for (const auto& rgb : kPalette) palette.push_back({rgb[0], rgb[1], rgb[2]});
  return palette;
}

}  // namespace

// Filled during static initialisation, so code in other units that runs before that may find it
// empty.
const std::vector<math::float3> false_color_palette = make_palette();

// Built from the constant table, not from the palette vector, so it is safe to call during the
// static initialisation of other units.
const std::vector<float>& false_color_table() {
  // Flattens the rows to 48 floats, three per colour in table order: colour 2 starts at index 6.
  static const std::vector<float> table = [] {
    std::vector<float> values;
    for (const auto& rgb : kPalette) values.insert(values.end(), std::begin(rgb), std::end(rgb));
    return values;
  }();
  return table;
}

}  // namespace lumivane
