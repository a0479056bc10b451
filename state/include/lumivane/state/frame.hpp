#pragma once
// Tools that vary over time or frame the picture: film damage, film breath, overscan, gate weave.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumivane/state/patch.hpp"
#include "lumivane/state/value_types.hpp"

namespace lumivane::states {

/// One random curve; its amplitude is mapped by the film pipeline's random curves.
struct TimeCurve {
  ValueRange impact;
};

/// Film damage with its list of damage kinds. The list and every copy into or out of the record
/// run under the record's own mutex.
class FilmDamage {
 public:
  bool include = true;
  bool enabled = false;
  /// Frames between keyframes of the damage curves.
  std::int32_t period = 1;
  /// Keyframes per cycle of the damage curves.
  std::int32_t length = 120;
  bool period_jitter = true;
  bool amount_jitter = true;
  bool freeze = false;
  ValueRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ValueRange total_amount{0.0f, -50.0f, 50.0f, 0.5f, 1.5f};

  /// One entry per built-in damage kind, in kind order.
  FilmDamage();
  FilmDamage(const FilmDamage& other);
  FilmDamage(FilmDamage&& other);
  FilmDamage& operator=(const FilmDamage& other);
  FilmDamage& operator=(FilmDamage&& other);
  ~FilmDamage() = default;

  /// A copy of the list, taken under the mutex: no reference to guarded data leaves the lock.
  std::vector<PatchState> get_damage_types() const;
  /// Replaces the entry with patch's id in place, or appends a copy when there is none.
  void set_damage_type(const PatchState& patch);
  /// Replaces the whole list (preset reading sizes it to the file's array).
  void set_damage_types(std::vector<PatchState> types);

 private:
  std::vector<PatchState> damage_types_;
  mutable std::mutex mutex_;
};

struct FilmBreath {
  bool include = false;
  bool enabled = false;
  std::int32_t period = 3;
  std::int32_t length = 24;
  TimeCurve exposure{{10.0f, 0.0f, 100.0f, 0.0f, 0.2f}};
  TimeCurve contrast{{10.0f, 0.0f, 100.0f, 0.0f, 4.0f}};
  TimeCurve color{{10.0f, 0.0f, 100.0f, 0.0f, 5.0f}};
  ValueRange impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

/// The film gate. Copies run under the record's own mutex.
class Overscan {
 public:
  bool include = true;
  bool enabled = false;
  std::string id = "film_gates_academy_super_35mm_137";
  std::string gate_shape_id = "film_gate_neat_normal";
  ValueRange scale{0.0f, 0.0f, 100.0f, 1.0f, 2.0f};
  ValueRange gate_defocus{0.0f, 0.0f, 100.0f, 0.0f, 25.0f};
  ValueRange lens_zoom{100.0f, 0.0f, 100.0f, 1.0f, 0.5f};
  ValueRange offset_x{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  ValueRange offset_y{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  float exposure = 0.0f;
  /// The gate border keeps one frame of its frame set.
  bool static_gate = true;
  /// 0 negative, 1 positive, 2 off.
  std::int32_t perforation_mode = 0;
  /// 0 vertical, 1 horizontal.
  std::int32_t film_orientation = 0;
  bool flip = false;

  Overscan() = default;
  Overscan(const Overscan& other);
  Overscan(Overscan&& other);
  Overscan& operator=(const Overscan& other);
  Overscan& operator=(Overscan&& other);
  ~Overscan() = default;

  /// Equal when the gate would look the same: ids, gate flags and slider values (within 1e-5,
  /// exposure within 0.001). include, enabled and the slider bounds play no part.
  bool operator==(const Overscan& other) const;

 private:
  void copy_members(const Overscan& other);
  mutable std::mutex mutex_;
};

struct GateWeave {
  bool include = false;
  bool enabled = false;
  /// scale follows the weave amplitude per frame.
  bool auto_zoom = true;
  std::int32_t period = 3;
  std::int32_t length = 24;
  float scale = 1.0f;
  float translate_x = 0.0f;
  float translate_y = 0.0f;
  float angle = 0.0f;
  TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
  ValueRange impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

}  // namespace lumivane::states
