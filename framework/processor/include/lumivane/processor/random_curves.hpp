#pragma once
// Film breath, gate weave and film damage vary from render to render: random time curves, one
// step per render, write each render's values into its State before the chain is built.

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "lumivane/state/state.hpp"

namespace lumivane {

class RandomTimeCurve;

/// The curves of one image-effect instance.
class RandomCurveSet {
 public:
  /// The order of the curve slots.
  enum Slot : std::size_t {
    breath_exposure,
    breath_contrast,
    breath_yellow,
    breath_magenta,
    breath_cyan,
    weave_x,
    weave_y,
    weave_rotation,
    kSlotCount,
  };

  RandomCurveSet();
  ~RandomCurveSet();
  RandomCurveSet(const RandomCurveSet&) = delete;
  RandomCurveSet& operator=(const RandomCurveSet&) = delete;

  /// Empty until the first update.
  const RandomTimeCurve* curve(Slot slot) const noexcept { return slots_[slot].get(); }
  std::size_t damage_curve_count() const noexcept { return damage_.size(); }

 private:
  friend void update_random_curves(RandomCurveSet& curves, State& state);

  std::array<std::unique_ptr<RandomTimeCurve>, kSlotCount> slots_;
  std::vector<std::unique_ptr<RandomTimeCurve>> damage_;
  /// Supplies the print values when neither the print tool nor film breath is on.
  State defaults_;
  std::mutex mutex_;
};

/// Refreshes the curves from the State's settings, advances them one step and writes this
/// render's values into the State.
void update_random_curves(RandomCurveSet& curves, State& state);

}  // namespace lumivane
