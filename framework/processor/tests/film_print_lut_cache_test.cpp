// The print LUT is baked once per change of the print settings, not per render: every render
// builds its own film print stage, and the stages share the LUTs baked on their queue.

#include "lumivane/processor/film_print.hpp"

#include <functional>

#include "colour_reference.hpp"
#include "support/queue_caches.hpp"

namespace lumivane::test {
namespace {

State with_print(float exposure, float contrast = 0.0f) {
  State state;
  state.print_options.exposure = exposure;
  state.print_options.tonal_contrast.value = contrast;
  return state;
}

class PrintLutCacheTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    impl::print_lut_cache::instance().clear();
  }

  // One render: a fresh stage for the State, run once over the probe row.
  std::vector<Pixel> render(const State& state, const void* queue = nullptr) {
    if (!queue) queue = queue_;
    FilmPrintKernel stage(queue, state, nullptr, nullptr);
    stage.set_state(state);
    return run_row(stage, queue, probe_pixels());
  }

  std::size_t bakes() const { return impl::print_lut_cache::instance().bakes(); }
};

TEST_F(PrintLutCacheTest, RendersWithUnchangedSettingsBakeOnce) {
  const auto before = bakes();
  const auto first = render(with_print(1.0f));
  EXPECT_EQ(bakes(), before + 1);
  expect_identical(render(with_print(1.0f)), first);
  expect_identical(render(with_print(1.0f)), first);
  EXPECT_EQ(bakes(), before + 1);
}

TEST_F(PrintLutCacheTest, ChangedSettingsBakeAgainAndEarlierOnesAreKept) {
  const auto before = bakes();
  const auto over = render(with_print(1.0f));
  const auto under = render(with_print(-1.0f));
  render(with_print(-1.0f, 20.0f));
  EXPECT_EQ(bakes(), before + 3);
  EXPECT_NE(over, under);
  expect_identical(render(with_print(1.0f)), over);  // kept: no bake
  EXPECT_EQ(bakes(), before + 3);
}

// Film breath hands a stage a new exposure every frame through set_state.
TEST_F(PrintLutCacheTest, AStageFollowsTheSettingsItIsGiven) {
  const auto under = render(with_print(-1.0f));
  FilmPrintKernel stage(queue_, with_print(1.0f), nullptr, nullptr);
  const auto over = run_row(stage, queue_, probe_pixels());
  stage.set_state(with_print(-1.0f));
  expect_identical(run_row(stage, queue_, probe_pixels()), under);
  EXPECT_NE(over, under);
}

// Every input of the bake is a field of the key: changing one bakes a LUT of its own and changes
// the picture; the same settings on a second queue bake for that queue.
TEST_F(PrintLutCacheTest, EachFieldOfTheKeyAndEachQueueBakesItsOwnLut) {
  const struct {
    const char* field;
    std::function<void(states::Print&)> change;
  } fields[] = {
      {"exposure", [](states::Print& p) { p.exposure = -1.0f; }},
      {"print film emulation", [](states::Print& p) { p.print_film_emulation = true; }},
      {"tonal contrast", [](states::Print& p) { p.tonal_contrast.value = 20.0f; }},
      {"print density", [](states::Print& p) { p.print_density = 3.0f; }},
      {"colour density", [](states::Print& p) { p.color_density.value = 30.0f; }},
      {"print model", [](states::Print& p) { p.print_model = 100; }},
  };
  const State base = with_print(1.0f);
  const auto picture = render(base);
  for (const auto& f : fields) {
    expect_identical(render(base), picture);  // kept, and the most recently used
    State changed = base;
    f.change(changed.print_options);
    const auto before = bakes();
    EXPECT_NE(render(changed), picture) << f.field;
    EXPECT_EQ(bakes(), before + 1) << f.field;
  }
  const auto before = bakes();
  const BorrowedQueue second(device_pool());
  ASSERT_TRUE(second);
  expect_identical(render(base, second.get()), picture);
  EXPECT_EQ(bakes(), before + 1) << "a second queue";
}

TEST_F(PrintLutCacheTest, TheLutsAndTheIdentityCubeOfAQueueGoWithIt) {
  auto& cache = impl::print_lut_cache::instance();
  EXPECT_TRUE(dropped_with_its_queue([&](const void* queue) {
    impl::FilmPrintKernelProfile maker(queue, with_print(1.0f));
    return cache.lut(maker, with_print(1.0f));
  }));
  EXPECT_TRUE(dropped_with_its_queue([&](const void* queue) { return cache.identity(queue); }));
}

TEST_F(PrintLutCacheTest, WithoutCorrectionsNothingIsBaked) {
  const auto before = bakes();
  expect_identical(render(State{}), probe_pixels());
  EXPECT_EQ(bakes(), before);
}

}  // namespace
}  // namespace lumivane::test
