/*
 * Advances the random curves of film breath, gate weave and film damage by one step and writes the
 * results into the given state. The curves live in a RandomCurveSet that survives between calls,
 * so a parameter change updates them in place instead of starting them over. Bounds and timing are
 * refreshed first, then values are drawn, scaled by the strength of their effect and stored. Where
 * print options or the colour head are enabled, the draws are added to the state's own values, so
 * passing the same state again adds them again.
 */
#include "lumivane/processor/random_curves.hpp"

#include <algorithm>
#include <cmath>

#include "lumivane/framework/random_time_curve.hpp"

namespace lumivane {

namespace {

// The lower and upper bound of a curve: the impact's mapped value on both sides of 0.
struct CurveSource {
  const states::TimeCurve& (*curve)(const State&);
  bool from_weave;
};

// The row index is the slot index, so the rows must stay in the order of RandomCurveSet::Slot.
// Colour appears three times because yellow, magenta and cyan draw separately within one shared
// bound.
const std::array<CurveSource, RandomCurveSet::kSlotCount> kSlotSources{{
    {[](const State& s) -> const states::TimeCurve& { return s.film_breath.exposure; }, false},
    {[](const State& s) -> const states::TimeCurve& { return s.film_breath.contrast; }, false},
    {[](const State& s) -> const states::TimeCurve& { return s.film_breath.color; }, false},
    {[](const State& s) -> const states::TimeCurve& { return s.film_breath.color; }, false},
    {[](const State& s) -> const states::TimeCurve& { return s.film_breath.color; }, false},
    {[](const State& s) -> const states::TimeCurve& { return s.gate_weave.translate_curve_x; }, true},
    {[](const State& s) -> const states::TimeCurve& { return s.gate_weave.translate_curve_y; }, true},
    {[](const State& s) -> const states::TimeCurve& { return s.gate_weave.rotate; }, true},
}};

// The range reaches past the clamp of 0.01 to 1 applied at the end of update_random_curves, so the
// damage factor can rest at either limit for a while: 1.2 becomes 1 and -0.3 becomes 0.01.
constexpr float kDamageMin = -0.5f;
constexpr float kDamageMax = 1.3f;

}  // namespace

RandomCurveSet::RandomCurveSet() = default;
RandomCurveSet::~RandomCurveSet() = default;

void update_random_curves(RandomCurveSet& curves, State& state) {
  // Held for the whole update, because creating, refreshing and drawing all touch the shared
  // curves. The state is not covered by it.
  std::lock_guard lock(curves.mutex_);
  using Slot = RandomCurveSet::Slot;

  for (std::size_t i = 0; i < kSlotSources.size(); ++i) {
    const auto& source = kSlotSources[i];
    const float m = source.curve(state).impact.mapped();
    const int period = source.from_weave ? state.gate_weave.period : state.film_breath.period;
    const int length = source.from_weave ? state.gate_weave.length : state.film_breath.length;
    auto& slot = curves.slots_[i];
    if (!slot) {
      slot = std::make_unique<RandomTimeCurve>(-m, m, 0.0f, period, length, false);
    } else {
      slot->update(-m, m, period, length);
    }
  }

  const auto& damage = state.film_damage;
  if (curves.damage_.empty()) {
    // The number of curves is settled on the first call, one per damage type and at least one, so
    // the index used further down always has an entry.
    const std::size_t n = std::max<std::size_t>(damage.get_damage_types().size(), 1);
    for (std::size_t i = 0; i < n; ++i) {
      curves.damage_.push_back(std::make_unique<RandomTimeCurve>(kDamageMin, kDamageMax, 1.0f, damage.period,
                                                                 damage.length, damage.period_jitter));
    }
  } else {
    for (auto& curve : curves.damage_) {
      curve->update(kDamageMin, kDamageMax, damage.period, damage.length, damage.period_jitter);
    }
  }

  // A disabled effect gets strength 0, so its draws add nothing to values they are added to. Weave
  // and damage also scale with output opacity; breath does not.
  const float breath = state.film_breath.enabled ? state.film_breath.impact.mapped() : 0.0f;
  const float weave =
      state.gate_weave.enabled ? state.gate_weave.impact.mapped() * state.output.opacity.mapped() : 0.0f;
  const float damage_level = damage.enabled ? state.output.opacity.mapped() : 0.0f;
  auto next = [&](Slot slot) { return curves.slots_[slot]->next(); };

  auto& print = state.print_options;
  if (print.enabled) {
    print.exposure += next(Slot::breath_exposure) * breath;
    print.tonal_contrast.value += next(Slot::breath_contrast) * breath;
  } else if (state.film_breath.enabled) {
    // With print options disabled their stored values must not show through, so the breath
    // replaces them instead of adding to them. With both disabled the defaults are restored.
    print.exposure = next(Slot::breath_exposure) * breath;
    print.tonal_contrast.value = next(Slot::breath_contrast) * breath;
  } else {
    print.exposure = curves.defaults_.print_options.exposure;
    print.tonal_contrast.value = curves.defaults_.print_options.tonal_contrast.value;
  }

  auto& head = print.color_head;
  if (head.enabled) {
    head.yellow.value += next(Slot::breath_yellow) * breath;
    head.magenta.value += next(Slot::breath_magenta) * breath;
    head.cyan.value += next(Slot::breath_cyan) * breath;
  } else if (state.film_breath.enabled) {
    head.yellow.value = next(Slot::breath_yellow) * breath;
    head.magenta.value = next(Slot::breath_magenta) * breath;
    head.cyan.value = next(Slot::breath_cyan) * breath;
  } else {
    head = curves.defaults_.print_options.color_head;
  }

  auto& gate = state.gate_weave;
  // The weave curves are drawn even while the weave is disabled, so they keep advancing.
  gate.translate_x = next(Slot::weave_x) * weave;
  gate.translate_y = next(Slot::weave_y) * weave;
  gate.angle = next(Slot::weave_rotation) * weave;
  // The zoom is taken from the curves' maxima, not this step's draw, so it does not pump with the
  // movement. Maxima of 0.04 and 0.01 give t = 0.2; with a smaller r and a weave of 0.5 the scale
  // is 1 / 1.1, about 0.91.
  const float bx = std::fabs(curves.slots_[Slot::weave_x]->get_max());
  const float by = std::fabs(curves.slots_[Slot::weave_y]->get_max());
  const float br = std::fabs(curves.slots_[Slot::weave_rotation]->get_max());
  const float t = std::sqrt(std::max(bx, by));
  const float r = std::fabs(std::tan(br));
  // weave × max(t, r) is never negative, so the divisor is at least 1.
  gate.scale = gate.auto_zoom && gate.enabled ? 1.0f / (weave * std::max(t, r) + 1.0f) : 1.0f;
  if (!gate.enabled) gate.translate_x = gate.translate_y = gate.angle = 0.0f;

  // Frozen or disabled damage skips this block, which leaves the amount factors as the state holds
  // them.
  if (damage.enabled && !damage.freeze) {
    // This is a copy, so set_damage_type can change the state's own entries while the loop runs.
    const auto types = damage.get_damage_types();
    const std::size_t w = curves.damage_.size();
    std::size_t i = 0;
    for (auto entry : types) {
      float factor = 1.0f;
      if (damage.amount_jitter) {
        // A period below 2 gives a factor of 1 without drawing from the curve.
        const float f = damage.period < 2 ? 1.0f : curves.damage_[i]->next() * damage_level;
        factor = std::clamp(f, 0.01f, 1.0f);
      }
      entry.amount_factor = factor;
      state.film_damage.set_damage_type(entry);
      // Wraps around when there are more types than curves: with three curves the fourth type uses
      // the first one again.
      i = i + 1 == w ? 0 : i + 1;
    }
  }
}

}  // namespace lumivane
