/*
 * Turns a constant table of three damage kinds into the list that a default-constructed FilmDamage
 * starts from.
 */
#include "lumivane/state/patch.hpp"

namespace lumivane::states {

namespace {

struct DamageKind {
  const char* id;
  const char* name;
  bool random_warp;
  bool random_angle;
  float amount;
  float size_balance;
  ValueRange scale;
};

// Scratches are long and straight: no warp, no rotation, and a smaller scale range.
constexpr DamageKind kDamageKinds[] = {
    {"dust", "Dust", true, true, 4.0f, 50.0f, {50.0f, 0.0f, 100.0f, 0.0f, 2.0f}},
    {"hairs", "Hairs", true, true, 4.0f, 50.0f, {50.0f, 0.0f, 100.0f, 0.0f, 2.0f}},
    {"scratches", "Scratches", false, false, 2.0f, 25.0f, {20.0f, 0.0f, 100.0f, 0.0f, 1.0f}},
};

std::vector<PatchState> make_default_damage_types() {
  std::vector<PatchState> types;
  for (const DamageKind& kind : kDamageKinds) {
    // Members the table does not name keep their PatchState defaults.
    PatchState state;
    state.id = kind.id;
    state.name = kind.name;
    state.random_warp = kind.random_warp;
    state.random_angle = kind.random_angle;
    state.amount.value = kind.amount;
    state.size_balance.value = kind.size_balance;
    state.scale = kind.scale;
    types.push_back(state);
  }
  return types;
}

}  // namespace

// Built on the first call and shared from then on. The local static makes that first call
// thread-safe and lets other units call it during their own static initialisation; callers that
// want changes must copy the list.
const std::vector<PatchState>& default_damage_types() {
  static const std::vector<PatchState> types = make_default_damage_types();
  return types;
}

}  // namespace lumivane::states
