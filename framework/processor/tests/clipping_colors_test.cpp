// Clipping colours against their rule on a row of probe pixels, for a table of thresholds.

#include <string>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/processor/clipping_colors.hpp"

namespace lumivane::test {
namespace {

// Thresholds on luminance; low may be greater than high.
struct ClippingCase {
  std::string name;
  float low;
  float high;
};

class ClippingColorsTest : public GpuTest, public ::testing::WithParamInterface<ClippingCase> {};

// Greys whose luminance is exactly their value (the weights' sum is 1 in float for these).
std::vector<Pixel> probes() {
  auto pixels = probe_pixels();
  // The first two sit exactly on the StateDefaults thresholds, 0.25 and 0.5 on those of Narrow,
  // and -0.01 lies below the whole range. Alpha 0.6 shows whether recoloured pixels keep theirs.
  for (float v : {5.0f / 255.0f, 250.0f / 255.0f, 0.5f, 0.25f, -0.01f}) pixels.push_back({v, v, v, 0.6f});
  return pixels;
}

TEST_P(ClippingColorsTest, ShadowsTurnBlueHighlightsRed) {
  const auto& p = GetParam();
  const auto input = probes();
  auto destination = make_empty(queue_, input.size(), 1);
  ClippingColorsKernel kernel(queue_, nullptr, nullptr);
  // Thresholds are set after construction here; the test further down passes them to the
  // constructor.
  kernel.set_options({p.low, p.high});
  kernel.process(make_picture(queue_, input, input.size()), destination);
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    const float l = c[0] * 0.299f + c[1] * 0.587f + c[2] * 0.114f;
    // The order matters when the thresholds cross: with low 0.6 and high 0.2 a luminance of 0.5
    // meets both conditions and must come out blue.
    if (l <= p.low) {
      expected.push_back({0.0f, 0.0f, 1.0f, c[3]});
    } else if (l >= p.high) {
      expected.push_back({1.0f, 0.0f, 0.0f, c[3]});
    } else {
      expected.push_back(c);
    }
  }
  // An exact comparison is possible because the colours are either constants or the input itself.
  expect_identical(read_picture(destination), expected);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ClippingColorsTest,
                         ::testing::Values(ClippingCase{"StateDefaults", 5.0f / 255.0f, 250.0f / 255.0f},
                                           ClippingCase{"WholeRange", 0.0f, 1.0f},
                                           ClippingCase{"Narrow", 0.25f, 0.5f},
                                           // Both tests hold between the thresholds: blue wins.
                                           ClippingCase{"LowAboveHigh", 0.6f, 0.2f}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ClippingColorsTest, ThresholdsAreInclusiveAndTheShadowTestWins) {
  // 0.25, 0.375 and 0.5 are exact in binary, so the outer two can land right on a threshold. The
  // three alphas differ to show that each stays with its pixel.
  const std::vector<Pixel> input{{0.25f, 0.25f, 0.25f, 0.3f}, {0.5f, 0.5f, 0.5f, 1.0f}, {0.375f, 0.375f, 0.375f, 0.0f}};
  auto destination = make_empty(queue_, 3, 1);
  ClippingColorsKernel equal(queue_, {0.25f, 0.5f}, nullptr, nullptr);
  equal.process(make_picture(queue_, input, 3), destination);
  expect_identical(read_picture(destination),
                   {{0.0f, 0.0f, 1.0f, 0.3f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.375f, 0.375f, 0.375f, 0.0f}});
  // With the thresholds swapped, all three values are at or below the low one of 0.5, so none
  // reaches the highlight test.
  ClippingColorsKernel crossed(queue_, {0.5f, 0.25f}, nullptr, nullptr);
  crossed.process(make_picture(queue_, input, 3), destination);
  expect_identical(read_picture(destination),
                   {{0.0f, 0.0f, 1.0f, 0.3f}, {0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}});
}

}  // namespace
}  // namespace lumivane::test
