#pragma once
// The one settings value of the plug-in: every tool's settings, from input to LUT export.

#include "lumivane/state/film.hpp"
#include "lumivane/state/frame.hpp"
#include "lumivane/state/input.hpp"
#include "lumivane/state/looks.hpp"
#include "lumivane/state/output.hpp"
#include "lumivane/state/patch.hpp"
#include "lumivane/state/value_types.hpp"

namespace lumivane {

/// A value: every owner holds its own copy. It has no lock; whoever shares one guards it.
struct State {
  /// The render processes the frame only while this is set.
  bool enabled = true;
  states::Input input;
  states::FilmProfile film;
  states::FilmCompression film_compression;
  states::Expand expand;
  states::Print print_options;
  states::Grain grain_options;
  states::Halation halation_options;
  states::Bloom bloom_options;
  states::Vignette vignette_options;
  states::FilmDamage film_damage;
  states::FilmBreath film_breath;
  states::Overscan overscan;
  states::GateWeave gate_weave;
  states::Blur blur;
  states::ColorChecker color_checker;
  states::Output output;
  states::Export export_options;
};

/// The process-wide default State, made on first use; nobody modifies it.
const State& default_state();

}  // namespace lumivane
