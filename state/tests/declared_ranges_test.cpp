#include "lumivane/state/declared_ranges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lumivane::states {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

void expect_same_range(const ValueRange& held, const ValueRange& declared) {
  EXPECT_EQ(held.min, declared.min);
  EXPECT_EQ(held.max, declared.max);
  EXPECT_EQ(held.out_min, declared.out_min);
  EXPECT_EQ(held.out_max, declared.out_max);
}

// A damage preset may list kinds past the built-in ones. Each kind is held to the default kind at
// its position (scratches keep their own smaller scale output) and a kind past them to a default
// PatchState, whatever limits and output range the preset gave it.
TEST(DeclaredRanges, DamageKindsAreHeldToTheDefaultKindAtTheirPosition) {
  FilmDamage preset;
  std::vector<PatchState> kinds = preset.get_damage_types();
  PatchState extra;
  extra.id = "specks";
  kinds.push_back(extra);
  for (PatchState& kind : kinds) {
    kind.opacity = {kInf, -1.0f, 1e30f, 5.0f, 6.0f};
    kind.scale.value = -kInf;
    kind.amount.value = std::nanf("");
  }
  preset.set_damage_types(kinds);

  hold_within_declared_ranges(preset);

  const std::vector<PatchState> held = preset.get_damage_types();
  const std::vector<PatchState>& builtin = default_damage_types();
  ASSERT_EQ(held.size(), builtin.size() + 1);
  for (std::size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(held[i].id);
    const PatchState declared = i < builtin.size() ? builtin[i] : PatchState{};
    EXPECT_EQ(held[i].opacity.value, declared.opacity.max);
    expect_same_range(held[i].opacity, declared.opacity);
    EXPECT_EQ(held[i].scale.value, declared.scale.min);
    expect_same_range(held[i].scale, declared.scale);
    EXPECT_EQ(held[i].amount.value, declared.amount.value);
  }
}

}  // namespace
}  // namespace lumivane::states
