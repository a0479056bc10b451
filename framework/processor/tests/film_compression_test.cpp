// Film compression against a CPU version of its formula.

#include "lumivane/processor/film_compression.hpp"

#include <limits>

#include "colour_reference.hpp"

namespace lumivane::test {
namespace {

// Recomputes highlight compression for one pixel on the CPU and holds the device kernel to it over
// a row of probe pixels. Each case stores slider values in the State, and the test converts the
// same values to the fractions this function expects. A separate test feeds negative and NaN
// channels, where no exact result is compared, just the absence of NaN and an opaque alpha.
Pixel compression_reference(const Pixel& c, float tone, float threshold, float white_point, float density) {
  const Rgb rgb = rgb_of(c);
  Rgb inverse;
  for (int i = 0; i < 3; ++i) inverse[i] = clamp01(1.0f - rgb[i]);
  const float luma = luma709(inverse);
  const float luma2 = luma709(rgb);
  const float thr2 = threshold * threshold;
  // Brightness enters through the inverse luma: white gives 1 - 0 = 1 and a 0.5 grey gives 0.625.
  // A larger threshold lowers the second argument and raises the third by the same amount.
  const float opacity = smoothstep(0.0f, 1.0f, split_bell(1.0f - 1.5f * luma * luma, 1.6f - thr2, 0.4f + thr2));
  const float wp = white_point == 0.0f ? 0.000001f : white_point;
  Rgb h;
  for (int i = 0; i < 3; ++i) {
    // This raises the channel to 1 + 3.5 * tone: at tone 0.6, 0.5 becomes 0.5^3.1, about 0.117.
    // Negative channels end at 0.
    h[i] = clamp01(rgb[i] * std::pow(std::max(rgb[i], 0.0f), 3.5f * tone));
    h[i] = clamp01(h[i] / wp);
  }
  const Pixel overlay = with_alpha(h, 1.0f);
  const Pixel a = blend(c, overlay, LMVN_Luminosity, luma2);
  const Pixel b = blend(c, overlay, LMVN_Normal, luma2);
  // Density 0 keeps just the luminosity blend and 1 just the per-channel one.
  const Rgb m = mix(rgb_of(a), rgb_of(b), density);
  return with_alpha(mix(rgb, m, clamp01(opacity)), 1.0f);
}

struct CompressionCase {
  std::string name;
  float impact;  // as the State stores them
  float range;
  float white_point;
  float color_density;
};

class FilmCompressionTest : public GpuTest, public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(FilmCompressionTest, PullsHighlightsTowardsTheirCompressedSelvesWithOpaqueAlpha) {
  const auto& p = GetParam();
  State state;
  state.film_compression.impact.value = p.impact;
  state.film_compression.range.value = p.range;
  state.film_compression.white_point.value = p.white_point;
  state.film_compression.color_density.value = p.color_density;
  FilmCompression kernel(queue_, state, nullptr, nullptr);
  auto input = probe_pixels();
  input.push_back({0.95f, 0.85f, 0.7f, 0.5f});
  input.push_back({0.7f, 0.75f, 0.8f, 0.0f});
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    // Range is also scaled by 0.9, so a slider at 30 gives a threshold of 0.27.
    expected.push_back(compression_reference(c, p.impact / 100.0f, p.range / 100.0f * 0.9f, p.white_point / 100.0f,
                                             p.color_density / 100.0f));
  }
  expect_near(run_row(kernel, queue_, input), expected, 3e-5f);
}

INSTANTIATE_TEST_SUITE_P(Settings, FilmCompressionTest,
                         ::testing::Values(CompressionCase{"Defaults", 60.0f, 30.0f, 100.0f, 50.0f},
                                           CompressionCase{"NoToneOnlyTheBlends", 0.0f, 30.0f, 100.0f, 50.0f},
                                           CompressionCase{"FullRangeTowardsDarks", 100.0f, 100.0f, 100.0f, 50.0f},
                                           CompressionCase{"LowWhitePointBrightens", 60.0f, 30.0f, 50.0f, 50.0f},
                                           CompressionCase{"HighWhitePointDarkens", 60.0f, 30.0f, 120.0f, 50.0f},
                                           CompressionCase{"KeepsColour", 60.0f, 0.0f, 100.0f, 0.0f},
                                           CompressionCase{"PerChannel", 60.0f, 0.0f, 100.0f, 100.0f},
                                           CompressionCase{"ZeroWhitePointIsNoDivision", 60.0f, 30.0f, 0.0f, 50.0f}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FilmCompressionTest, NegativeChannelsAndNaNNeverGiveNaN) {
  State state;
  state.film_compression.impact.value = 70.0f;
  FilmCompression kernel(queue_, state, nullptr, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto out =
      run_row(kernel, queue_, {{-0.5f, 0.9f, -2.0f, 1.0f}, {nan, 0.5f, 0.5f, nan}, {-1.0f, -1.0f, -1.0f, 1.0f}});
  expect_no_nan(out);
  // Alpha must be 1 even for the pixel whose own alpha is NaN.
  for (const auto& p : out) EXPECT_EQ(p[3], 1.0f);
}

}  // namespace
}  // namespace lumivane::test
