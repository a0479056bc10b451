#pragma once
// The ranges every number of a tool preset is held to before it can reach the State: a slider's
// value within the limits its record declares, and each plain number within the range its stage
// can use. Presets come from files; the stages trust the State they are given.

#include <cstdint>

#include "lumivane/state/frame.hpp"
#include "lumivane/state/looks.hpp"

namespace lumivane::states {

/// The widest texture a device makes, in texels: no working copy, blur or neighbourhood of a
/// stage reaches past it.
inline constexpr float kWidestTexture = 65536.0f;

/// The longest period and the most intervals per cycle a random curve takes. The period sliders
/// stop at 120 frames and the stored cycles hold 24 to 120 intervals; 1024 of each keeps a
/// cycle's keyframes to 4 MB.
inline constexpr std::int32_t kMaxCurveSpan = 1024;

/// Brings every number of a tool's record, as a preset file gave it, within the range its field
/// declares. A slider ({value, min, max} and its output range) takes the limits and output range
/// of the default record's field, whatever the file said, and its value is held within them; a
/// plain number is held within the range its stage can use. NaN becomes the default record's
/// value. A damage kind is held to the default kind at its position in the list (a kind past the
/// built-in ones to a default PatchState).
void hold_within_declared_ranges(Bloom& record);
void hold_within_declared_ranges(FilmBreath& record);
void hold_within_declared_ranges(FilmDamage& record);
void hold_within_declared_ranges(GateWeave& record);
void hold_within_declared_ranges(Grain& record);
void hold_within_declared_ranges(Halation& record);

}  // namespace lumivane::states
