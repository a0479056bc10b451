#pragma once
// Process-wide plug-in settings and the constant lists and tables shared by the tools.

#include <cstdint>
#include <string>
#include <vector>

#include "lumivane/state/math.hpp"

namespace lumivane {

namespace settings {

/// 3 offers only the ACEScct input space, 2 only ACES linear, any other value the full list.
void set_host_type(int type);
int get_host_type();

/// Adds the camera entry to the input colour spaces. True until the load action decides.
void set_camera_input_enabled(bool enabled);
bool camera_input_enabled();

/// Adds the ACEScct, DaVinci Wide Gamut and Cineon input spaces.
void set_extended_input_spaces(bool enabled);
bool extended_input_spaces();

/// The overlay type the host's load action gives the plug-in; 0 until then.
void set_overlay_type(int type);
int get_overlay_type();

/// The false-colour stage passes its kernel whether this is 999 and whether it is 1000.
void set_false_color_overlay_type(int type);
int get_false_color_overlay_type();

/// What the plug-in's load action sets from the host's description, in this order: host type 0;
/// for a DaVinci Resolve host (matched on the lower-cased name) the camera input only from major
/// version 16 on, other hosts keep it; overlay type 1000, false-colour overlay type 1000 and the
/// extended input spaces on.
void apply_host_description(const std::string& host_name, int host_major_version);

}  // namespace settings

// Choice parameters: the values stored in the State and the captions shown, index for index.
inline const std::vector<std::int32_t> expand_mode_values{0, 1};
inline const std::vector<std::string> expand_mode_captions{"Normal", "Luma"};
inline const std::vector<std::int32_t> perforation_mode_values{0, 1, 2};
inline const std::vector<std::string> perforation_mode_captions{"Negative", "Positive", "OFF"};
inline const std::vector<std::int32_t> film_orientation_values{0, 1};
inline const std::vector<std::string> film_orientation_captions{"Vertical", "Horizontal"};
inline const std::vector<std::int32_t> lut_size_values{0, 1};
inline const std::vector<std::string> lut_size_captions{"Small (17x17x17)", "Normal (33x33x33)"};
/// Indexed by the colour checker's chart number.
inline const std::vector<std::string> chart_captions{"SG140, R0 (Tovrin Lab)", "SG96, R0 (Tovrin Lab)",
                                                     "CC24 Passport"};

/// The film profile the film profile tool starts with.
inline const std::string default_film_profile_id = "kodak-vision3-250d";

/// The 16 false-colour zones, darkest first, as r, g, b.
extern const std::vector<math::float3> false_color_palette;

/// The palette flattened to 48 floats (r, g, b of each zone in order); the same vector on every call.
const std::vector<float>& false_color_table();

}  // namespace lumivane
