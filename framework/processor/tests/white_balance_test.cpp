// White balance against a CPU version of its formula.

#include "lumivane/processor/white_balance.hpp"

#include "colour_reference.hpp"

namespace lumivane::test {
namespace {

// Runs rows of pixels through WBKernel on the queue and checks them against the CPU function
// white_balance or against values written by hand. render is the shared path: it puts the two
// settings into a fresh State, builds a kernel from it and returns the output row.
struct BalanceCase {
  std::string name;
  float temperature;  // as the State stores them, -100..100
  float tint;
};

class WhiteBalanceTest : public GpuTest, public ::testing::WithParamInterface<BalanceCase> {
 protected:
  std::vector<Pixel> render(float temperature, float tint, const std::vector<Pixel>& input) {
    State state;
    state.input.wb.temperature.value = temperature;
    state.input.wb.tint.value = tint;
    WBKernel kernel(queue_, state, nullptr, nullptr);
    return run_row(kernel, queue_, input);
  }
};

TEST_P(WhiteBalanceTest, AdaptsTheWhiteAndClampsWithTheInputAlpha) {
  const auto& p = GetParam();
  const auto input = probe_pixels();
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    // The formula takes -0.8..0.8 where the State holds -100..100, so a temperature of 60 enters
    // as 0.48. Alpha is put back from the input pixel.
    expected.push_back(
        with_alpha(white_balance(rgb_of(c), p.temperature / 100.0f * 0.8f, p.tint / 100.0f * 0.8f), c[3]));
  }
  expect_near(render(p.temperature, p.tint, input), expected, 2e-5f);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Settings, WhiteBalanceTest,
                         ::testing::Values(BalanceCase{"Neutral", 0.0f, 0.0f}, BalanceCase{"Warm", 60.0f, 0.0f},
                                           BalanceCase{"Cool", -60.0f, 0.0f}, BalanceCase{"Magenta", 0.0f, 80.0f},
                                           BalanceCase{"GreenAndCoolestEnds", -100.0f, -100.0f},
                                           BalanceCase{"WarmestEnds", 100.0f, 100.0f}),
                         [](const auto& info) { return info.param.name; });

// A plain test on the parameterised fixture: it must not call GetParam, which has no value here.
TEST_F(WhiteBalanceTest, NeutralSettingsKeepTheClampedInputAndWarmingRaisesRedOverBlue) {
  const std::vector<Pixel> grey{{0.5f, 0.5f, 0.5f, 0.3f}, {1.4f, -0.2f, 0.25f, 1.0f}};
  expect_near(render(0.0f, 0.0f, grey), {{0.5f, 0.5f, 0.5f, 0.3f}, {1.0f, 0.0f, 0.25f, 1.0f}}, 2e-3f);
  const auto warm = render(50.0f, 0.0f, grey);
  // Pixel 0 starts grey, so a gap between red and blue can come only from the setting.
  EXPECT_GT(warm[0][0], warm[0][2]);
  const auto cool = render(-50.0f, 0.0f, grey);
  EXPECT_LT(cool[0][0], cool[0][2]);
  // The cool side is twice as steep: the same setting moves the white twice as far.
  EXPECT_GT(cool[0][2] - cool[0][0], warm[0][0] - warm[0][2]);
}

}  // namespace
}  // namespace lumivane::test
