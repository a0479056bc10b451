/*
 * Copies, compares and edits two mutex-guarded settings records, FilmDamage and Overscan.
 * Construction from another record, moves included, goes through copy assignment, so one list of
 * members per type decides what a copy carries. Assignment and comparison lock both records
 * together, while the damage list methods lock only their own. A new record starts with its own
 * mutex; mutexes are not copied.
 */
#include "lumivane/state/frame.hpp"

#include <algorithm>
#include <cmath>

namespace lumivane::states {

// --- FilmDamage ----------------------------------------------------------------------------------

FilmDamage::FilmDamage() : damage_types_(default_damage_types()) {}

FilmDamage::FilmDamage(const FilmDamage& other) { *this = other; }

FilmDamage::FilmDamage(FilmDamage&& other) { *this = other; }

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
  // Self-assignment must leave before the lock, which would otherwise get the same mutex twice.
  if (this == &other) return *this;
  // Both at once: two threads assigning a = b and b = a must not each hold one lock.
  std::scoped_lock lock(mutex_, other.mutex_);
  // A member left out here is silently lost by copies and moves alike.
  include = other.include;
  enabled = other.enabled;
  period = other.period;
  length = other.length;
  period_jitter = other.period_jitter;
  amount_jitter = other.amount_jitter;
  freeze = other.freeze;
  opacity = other.opacity;
  chromaticity = other.chromaticity;
  total_amount = other.total_amount;
  damage_types_ = other.damage_types_;
  return *this;
}

// The list is copied, not moved, so the source stays a complete record.
FilmDamage& FilmDamage::operator=(FilmDamage&& other) { return *this = static_cast<const FilmDamage&>(other); }

// Hands out a copy made under the lock, so callers can walk it freely; changing it has no effect
// until it is set back.
std::vector<PatchState> FilmDamage::get_damage_types() const {
  std::lock_guard lock(mutex_);
  return damage_types_;
}

void FilmDamage::set_damage_type(const PatchState& patch) {
  std::lock_guard lock(mutex_);
  // The first entry with the same id is replaced whole and keeps its position; an unknown id goes
  // to the end.
  const auto it = std::find_if(damage_types_.begin(), damage_types_.end(),
                               [&patch](const PatchState& entry) { return entry.id == patch.id; });
  if (it != damage_types_.end())
    *it = patch;
  else
    damage_types_.push_back(patch);
}

// Replaces the whole list, an empty one included, without checking for repeated ids.
void FilmDamage::set_damage_types(std::vector<PatchState> types) {
  std::lock_guard lock(mutex_);
  damage_types_ = std::move(types);
}

// --- Overscan ------------------------------------------------------------------------------------

Overscan::Overscan(const Overscan& other) { *this = other; }

Overscan::Overscan(Overscan&& other) { *this = other; }

Overscan& Overscan::operator=(const Overscan& other) {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  copy_members(other);
  return *this;
}

Overscan& Overscan::operator=(Overscan&& other) { return *this = static_cast<const Overscan&>(other); }

// Takes no lock itself: the caller must hold the mutexes of both records.
void Overscan::copy_members(const Overscan& other) {
  include = other.include;
  enabled = other.enabled;
  id = other.id;
  gate_shape_id = other.gate_shape_id;
  scale = other.scale;
  gate_defocus = other.gate_defocus;
  lens_zoom = other.lens_zoom;
  offset_x = other.offset_x;
  offset_y = other.offset_y;
  exposure = other.exposure;
  static_gate = other.static_gate;
  perforation_mode = other.perforation_mode;
  film_orientation = other.film_orientation;
  flip = other.flip;
}

// Leaves out include, enabled and the bounds of the ranges; only slider values count.
bool Overscan::operator==(const Overscan& other) const {
  if (this == &other) return true;
  std::scoped_lock lock(mutex_, other.mutex_);
  // Strictly less than, so a NaN matches nothing. Exposures 0.0005 apart are equal, 0.002 apart
  // are not.
  const auto close = [](float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; };
  constexpr float kValueTolerance = 1e-5f;
  return id == other.id && gate_shape_id == other.gate_shape_id && static_gate == other.static_gate &&
         perforation_mode == other.perforation_mode && film_orientation == other.film_orientation &&
         flip == other.flip && close(scale.value, other.scale.value, kValueTolerance) &&
         close(gate_defocus.value, other.gate_defocus.value, kValueTolerance) &&
         close(lens_zoom.value, other.lens_zoom.value, kValueTolerance) &&
         close(offset_x.value, other.offset_x.value, kValueTolerance) &&
         close(offset_y.value, other.offset_y.value, kValueTolerance) &&
         close(exposure, other.exposure, 0.001f);
}

}  // namespace lumivane::states
