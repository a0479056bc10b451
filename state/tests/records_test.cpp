/*
 * Tests the state records as a whole: the built-in damage kinds, how the damage list is edited,
 * what copies share, and what counts as equal. Copies must own their lists, strings and vectors,
 * so edits to one record are checked against the other. Locking is tested by threads that assign
 * two records to each other in opposite directions, run by a helper that turns a hang into a
 * failure.
 */
#include "lumivane/state/state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace lumivane {
namespace {

using states::FilmDamage;
using states::Overscan;
using states::PatchState;

PatchState patch(const std::string& id, float amount) {
  PatchState p;
  p.id = id;
  p.name = id;
  p.amount.value = amount;
  return p;
}

std::vector<std::string> ids_of(const FilmDamage& damage) {
  std::vector<std::string> ids;
  for (const PatchState& p : damage.get_damage_types()) ids.push_back(p.id);
  return ids;
}

// Runs the work on its own threads; a lock-order deadlock ends the test process with a failure
// instead of hanging until the suite's timeout.
void run_or_report_deadlock(const std::vector<std::function<void()>>& work) {
  std::vector<std::future<void>> done;
  for (const auto& w : work) {
    // A packaged_task cannot be copied, and the detached thread may outlive this loop; the shared
    // pointer keeps the task alive for it.
    auto task = std::make_shared<std::packaged_task<void()>>(w);
    done.push_back(task->get_future());
    // Detached, since joining a deadlocked thread would hang forever. The futures tell when the
    // work is over, so the locals that the work captures by reference are still alive while it
    // runs.
    std::thread([task] { (*task)(); }).detach();
  }
  for (auto& d : done) {
    // The 60 seconds run anew for each future in turn, not for the whole batch.
    if (d.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "copies between two records deadlocked";
      // Skips destructors and exit handlers, because the stuck threads still use the records on
      // the caller's stack.
      std::_Exit(1);
    }
  }
}

TEST(DamageKinds, DefaultsOfTheBuiltInKinds) {
  const auto& kinds = states::default_damage_types();
  ASSERT_EQ(kinds.size(), 3u);
  struct Expected {
    const char* id;
    const char* name;
    // One flag stands for both random_warp and random_angle, which agree in each built-in kind.
    bool warp_and_angle;
    float amount, size_balance, scale, scale_out_max;
  };
  // Written out again instead of read from the table, so an accidental change of a default fails
  // here. For scratches that is amount 2, size balance 25, scale 20 and an output maximum of 1.
  const Expected expected[] = {{"dust", "Dust", true, 4, 50, 50, 2},
                               {"hairs", "Hairs", true, 4, 50, 50, 2},
                               {"scratches", "Scratches", false, 2, 25, 20, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    const PatchState& k = kinds[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(k.id, e.id);
    EXPECT_EQ(k.name, e.name);
    EXPECT_TRUE(k.enabled);
    EXPECT_EQ(k.amount_factor, 1.0f);
    EXPECT_EQ(k.reference_width, 3840u);
    EXPECT_TRUE(k.random_scale_y);
    EXPECT_TRUE(k.random_scale_x);
    EXPECT_EQ(k.random_warp, e.warp_and_angle);
    EXPECT_EQ(k.random_angle, e.warp_and_angle);
    EXPECT_EQ(k.amount.value, e.amount);
    EXPECT_EQ(k.amount.max, 128.0f);
    EXPECT_EQ(k.amount.out_max, 128.0f);
    EXPECT_EQ(k.size_balance.value, e.size_balance);
    EXPECT_EQ(k.scale.value, e.scale);
    EXPECT_EQ(k.scale.out_max, e.scale_out_max);
    EXPECT_EQ(k.negative_balance.value, 0.0f);
    EXPECT_EQ(k.opacity.value, 100.0f);
    EXPECT_EQ(k.chromaticity.value, 100.0f);
  }
}

TEST(FilmDamage, DefaultListHoldsTheBuiltInKinds) {
  const FilmDamage damage;
  EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  EXPECT_EQ(damage.period, 1);
  EXPECT_EQ(damage.length, 120);
  EXPECT_FLOAT_EQ(damage.total_amount.mapped(), 1.0f);
}

TEST(FilmDamage, SetDamageTypeReplacesInPlaceOrAppends) {
  FilmDamage damage;
  // Replacement is whole, not merged: the name becomes the helper's hairs in place of Hairs.
  damage.set_damage_type(patch("hairs", 17));
  EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  EXPECT_EQ(damage.get_damage_types()[1].amount.value, 17.0f);
  EXPECT_EQ(damage.get_damage_types()[1].reference_width, 3840u);

  damage.set_damage_type(patch("fingerprints", 3));
  EXPECT_EQ(ids_of(damage), (std::vector<std::string>{"dust", "hairs", "scratches", "fingerprints"}));
}

TEST(FilmDamage, CopiesHoldTheirOwnList) {
  FilmDamage source;
  source.enabled = true;
  source.period = 4;
  source.freeze = true;
  source.opacity.value = 30;

  FilmDamage copy(source);
  EXPECT_TRUE(copy.enabled);
  EXPECT_EQ(copy.period, 4);
  EXPECT_TRUE(copy.freeze);
  EXPECT_EQ(copy.opacity.value, 30.0f);
  // Raises dust to 99 in the copy; the source must keep the built-in 4.
  copy.set_damage_type(patch("dust", 99));
  EXPECT_EQ(source.get_damage_types()[0].amount.value, 4.0f);

  FilmDamage assigned;
  // Gives the target a fourth kind, which the assignment has to drop.
  assigned.set_damage_type(patch("extra", 1));
  assigned = source;
  EXPECT_EQ(ids_of(assigned), ids_of(source));
  assigned.set_damage_type(patch("scratches", 50));
  EXPECT_EQ(source.get_damage_types()[2].amount.value, 2.0f);

  // The moved-to record must carry the edited 99, not the default 4.
  FilmDamage moved(std::move(copy));
  EXPECT_EQ(moved.get_damage_types()[0].amount.value, 99.0f);
}

TEST(FilmDamage, SelfAndCrossAssignmentDoNotDeadlock) {
  FilmDamage a;
  FilmDamage b;
  // Adds lint to both beforehand. The third thread then always replaces an entry and never
  // appends, so the count stays four in each list whichever assignment runs last.
  a.set_damage_type(patch("lint", 0));
  b.set_damage_type(patch("lint", 1));
  FilmDamage& alias = a;
  // Self-assignment through a reference: it must return without locking and leave the four kinds
  // as they are.
  a = alias;
  EXPECT_EQ(ids_of(a).size(), 4u);

  constexpr int kRounds = 20000;
  // Opposite directions are the critical pair: with locks taken one after the other, the first
  // thread could hold a's while the second holds b's, each waiting for the other.
  run_or_report_deadlock({[&] {
                            for (int i = 0; i < kRounds; ++i) a = b;
                          },
                          [&] {
                            for (int i = 0; i < kRounds; ++i) b = a;
                          },
                          [&] {
                            for (int i = 0; i < kRounds; ++i) b.set_damage_type(patch("lint", float(i)));
                          }});
  // Whatever the interleaving, each list is one consistent list of four kinds.
  EXPECT_EQ(ids_of(a).size(), 4u);
  EXPECT_EQ(ids_of(b).size(), 4u);
}

TEST(Overscan, SelfAndCrossAssignmentDoNotDeadlock) {
  Overscan a;
  Overscan b;
  b.id = "film_gates_super_16mm";
  Overscan& alias = a;
  a = alias;
  EXPECT_EQ(a.id, "film_gates_academy_super_35mm_137");
  constexpr int kRounds = 20000;
  run_or_report_deadlock({[&] {
                            for (int i = 0; i < kRounds; ++i) a = b;
                          },
                          [&] {
                            for (int i = 0; i < kRounds; ++i) b = a;
                          },
                          [&] {
                            // Comparison locks both records too, so it joins the contention; its
                            // result does not matter here.
                            for (int i = 0; i < kRounds; ++i) (void)(a == b);
                          }});
  // Whichever assignment runs first makes the ids equal, and later ones copy that same id. Which
  // id wins depends on timing, so only equality is checked.
  EXPECT_EQ(a.id, b.id);
}

TEST(Overscan, EqualityComparesWhatTheGateLooksLike) {
  const Overscan base;
  struct Case {
    const char* change;
    std::function<void(Overscan&)> apply;
    bool equal;
  };
  // Each case changes one aspect of a copy of base; equal says whether the two should still match.
  // The exposure tolerance is 0.001, so 0.0005 passes and 0.002 does not. For scale the limit is
  // 0.00001 and the comparison is strict, so a step of that size already counts as a difference.
  const Case cases[] = {
      {"nothing", [](Overscan&) {}, true},
      {"enabled", [](Overscan& o) { o.enabled = true; }, true},
      {"include", [](Overscan& o) { o.include = false; }, true},
      {"a range bound", [](Overscan& o) { o.scale.max = 50; o.lens_zoom.out_min = 3; }, true},
      {"exposure by 0.0005", [](Overscan& o) { o.exposure += 0.0005f; }, true},
      {"exposure by 0.002", [](Overscan& o) { o.exposure += 0.002f; }, false},
      {"scale by 0.000001", [](Overscan& o) { o.scale.value += 0.000001f; }, true},
      {"scale by 0.00001", [](Overscan& o) { o.scale.value += 0.00001f; }, false},
      {"gate defocus", [](Overscan& o) { o.gate_defocus.value = 1; }, false},
      {"lens zoom", [](Overscan& o) { o.lens_zoom.value = 99; }, false},
      {"offset x", [](Overscan& o) { o.offset_x.value = 0.5f; }, false},
      {"offset y", [](Overscan& o) { o.offset_y.value = -0.5f; }, false},
      {"gate id", [](Overscan& o) { o.id = "film_gates_super_8mm"; }, false},
      {"gate shape", [](Overscan& o) { o.gate_shape_id = "film_gate_neat_sharp"; }, false},
      {"static gate", [](Overscan& o) { o.static_gate = false; }, false},
      {"perforation mode", [](Overscan& o) { o.perforation_mode = 1; }, false},
      {"film orientation", [](Overscan& o) { o.film_orientation = 1; }, false},
      {"flip", [](Overscan& o) { o.flip = true; }, false},
  };
  for (const Case& c : cases) {
    Overscan changed(base);
    c.apply(changed);
    // Asked both ways round, since equality has to be symmetric.
    EXPECT_EQ(changed == base, c.equal) << c.change;
    EXPECT_EQ(base == changed, c.equal) << c.change;
  }
}

TEST(State, DefaultsTheToolsRelyOn) {
  const State& s = default_state();
  EXPECT_EQ(&s, &default_state());
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.input.precision_half);
  EXPECT_FALSE(s.input.enabled);
  EXPECT_EQ(s.input.space.id, "rec_709_g22");
  EXPECT_EQ(s.input.default_space.name, "Rec.709");
  EXPECT_TRUE(s.film.compression_enabled);
  EXPECT_FALSE(s.print_options.print_media.compression_enabled);
  EXPECT_EQ(s.print_options.print_model, 200);
  EXPECT_FALSE(s.film_breath.include);
  EXPECT_FALSE(s.gate_weave.include);
  EXPECT_FALSE(s.blur.include);
  EXPECT_FALSE(s.color_checker.include);
  EXPECT_FLOAT_EQ(s.output.clipping_colors.low, 5.0f / 255.0f);
  EXPECT_FLOAT_EQ(s.output.clipping_colors.high, 250.0f / 255.0f);
  EXPECT_FLOAT_EQ(s.grain_options.resolution_factor.mapped(), 4.075f);
  EXPECT_FLOAT_EQ(s.grain_options.resolution_factor.mapped(true), 12.025f);
  EXPECT_FLOAT_EQ(s.bloom_options.bloom.diffusion_radius(), 8.4f);
  // Three times the value above: 3 x 8.4 = 25.2.
  EXPECT_FLOAT_EQ(s.bloom_options.diffusion_radius(), 25.2f);
  EXPECT_EQ(s.film_damage.get_damage_types().size(), 3u);
}

TEST(State, CopiesAreIndependent) {
  State source;
  source.film.profile.set_id("film-a", "a.mlut");
  source.film.profile.id = "film-b";  // resolvers write the id first; the hash is now stale
  source.overscan.id = "film_gates_super_8mm";
  source.vignette_options.position.coord.x.set(0.25f);

  State copy(source);
  copy.film_damage.set_damage_type(patch("dust", 42));
  copy.overscan.id = "film_gates_super_16mm";
  copy.vignette_options.position.coord.y.set(-0.5f);
  // A matrix that shared storage between copies would show this 3 in the source, where 1 is
  // expected.
  copy.input.space.transform_func.cs_forward_matrix(1, 1) = 3.0f;

  EXPECT_EQ(source.film_damage.get_damage_types()[0].amount.value, 4.0f);
  EXPECT_EQ(source.overscan.id, "film_gates_super_8mm");
  EXPECT_EQ(source.vignette_options.position.coord.y.get(), 0.0f);
  EXPECT_EQ(source.input.space.transform_func.cs_forward_matrix(1, 1), 1.0f);
  EXPECT_EQ(copy.vignette_options.position.coord.x.get(), 0.25f);

  // Copy construction keeps the profile hash as it was; assignment recomputes it.
  EXPECT_EQ(copy.film.profile.id_hash, fnv1a_64("film-a"));
  State assigned;
  assigned = source;
  EXPECT_EQ(assigned.film.profile.id_hash, fnv1a_64("film-b"));
  EXPECT_EQ(assigned.overscan.id, "film_gates_super_8mm");
  // Three built-in kinds plus this one make the four expected after the move below.
  assigned.film_damage.set_damage_type(patch("new", 1));
  EXPECT_EQ(source.film_damage.get_damage_types().size(), 3u);

  State moved(std::move(assigned));
  EXPECT_EQ(moved.film_damage.get_damage_types().size(), 4u);
  EXPECT_EQ(moved.vignette_options.position.coord.x.get(), 0.25f);
  // Checks that the moved vector's x writes to its own column, not to that of the source.
  moved.vignette_options.position.coord.x.set(1.0f);
  EXPECT_EQ(moved.vignette_options.position.coord.column()(0), 1.0f);
}

}  // namespace
}  // namespace lumivane
