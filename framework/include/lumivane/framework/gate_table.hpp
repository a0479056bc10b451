#pragma once
// The seven built-in film gates as plain constants. The gate records of the library and the
// image generator that draws their frames both read this one table, so a frame is always drawn
// for the geometry it is used with.

#include <array>
#include <cstdint>
#include <string_view>

namespace lumivane::gate_table {

/// Scan geometry of one gate: frame size and the four corners of the picture area.
struct Geometry {
  float width;
  float height;
  float tl_x, tl_y;
  float bl_x, bl_y;
  float br_x, br_y;
  float tr_x, tr_y;
};

inline constexpr Geometry kSuper8{4096, 2254, 780, 50, 780, 2204, 3640, 2204, 3640, 50};
inline constexpr Geometry kStandard16{4096, 2254, 620, 50, 620, 2204, 3490, 2204, 3490, 50};
inline constexpr Geometry kSuper16{4420, 2254, 580, 50, 580, 2204, 4260, 2204, 4260, 50};
inline constexpr Geometry kUltra16{4096, 2254, 380, 200, 380, 2050, 3740, 2050, 3740, 200};
// Same numbers as Standard 16mm, kept as a table of its own.
inline constexpr Geometry kSuper35{4096, 2254, 620, 50, 620, 2204, 3490, 2204, 3490, 50};
inline constexpr Geometry kWidescreen35{4096, 1654, 624, 36, 624, 1616, 3490, 1616, 3490, 36};
inline constexpr Geometry kUltraPanavision65{8400, 2808, 590, 50, 590, 2750, 7800, 2750, 7800, 50};

/// One gate of the built-in list. The set keys name the drawn image sets; gates that show the
/// same film stock through the same gate share a key, so their images are stored once.
struct Gate {
  std::string_view id;
  std::string_view caption;
  float aspect;
  Geometry geometry;
  std::string_view sharp_shape_id;
  std::string_view perforation_name;
  std::string_view perforation_id;
  std::uint32_t perforation_width;
  std::uint32_t perforation_height;
  bool perforation_left;
  bool perforation_right;
  float exposure;
  std::string_view shape_set_key;
  std::string_view perforation_set_key;
};

inline constexpr std::size_t kGateCount = 7;
inline constexpr std::size_t kDefaultGate = 4;

inline constexpr std::array<Gate, kGateCount> kGates{{
    {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f, kSuper8, "film_gate_neat_sharp",
     "Film Perforations Super 8mm", "film_perforations_super_8mm_133", 1077, 2254, true, false, 0.0f, "super_8mm",
     "super_8mm"},
    {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f, kStandard16, "film_gate_neat_sharp",
     "Film Perforation Standard 16mm", "film_perforations_standard_16mm_137", 663, 2254, true, true, 0.0f,
     "super_35mm", "16mm"},
    {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f, kSuper16, "film_gate_neat_Sharp",
     "Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166", 663, 2254, true, false, 0.0f,
     "super_16mm", "16mm"},
    {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f, kUltra16, "film_gate_neat_sharp",
     "Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185", 663, 2254, false, true, 0.0f, "ultra_16mm",
     "16mm"},
    {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 1.37f, kSuper35, "film_gate_neat_sharp",
     "Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137", 791, 2254, true, true, 1.0f,
     "super_35mm", "super_35mm"},
    {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f, kWidescreen35, "film_gate_neat_sharp",
     "Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185", 790, 1654, true, true, 1.0f,
     "widescreen_35mm", "widescreen_35mm"},
    {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f, kUltraPanavision65,
     "film_gate_neat_sharp", "Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276",
     790, 2808, true, true, 1.0f, "ultra_panavision_65mm", "65mm"},
}};

/// The six image sets of every gate, in the order the gate list stores them.
enum class SetItem : std::uint32_t { normal = 0, sharp = 1, rounded = 2, off = 3, perforation_a = 4, perforation_b = 5 };
inline constexpr std::size_t kSetsPerGate = 6;
inline constexpr std::uint32_t kShapeFrames = 10;
inline constexpr std::uint32_t kPerforationFrames = 10;

struct Shape {
  std::string_view name;
  std::string_view id;
};
/// The shared shape list; the Sharp id of a gate comes from its `sharp_shape_id`.
inline constexpr std::array<Shape, 4> kShapes{{
    {"Neat Normal", "film_gate_neat_normal"},
    {"Neat Sharp", "film_gate_neat_sharp"},
    {"Neat Rounded", "film_gate_neat_rounded"},
    {"OFF", "film_gate_empty"},
}};

}  // namespace lumivane::gate_table
