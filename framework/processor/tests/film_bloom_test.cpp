// Film bloom: its device passes against CPU versions of their formulas, the emitter options, and
// the whole stage by what it must do to a picture.

#include "lumivane/processor/film_bloom.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "film_test_support.hpp"

namespace lumivane::test {
namespace {

// Checks the glow effect at three levels: single device passes, the final blend, and the whole
// stage. Ramp textures of 6 x 4 texels go through one kernel at a time and are compared with the
// same formula worked out on the CPU from the small luma, mix and scale helpers. The stage tests
// have no exact reference; they render a bright square through a fresh kernel and check properties
// such as finite values, no darkening, and agreement between the normal and mask views. The
// emitter options need no device, as they come from the settings record alone.
float luma601(const Pixel& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
float mix(float a, float b, float t) { return a + (b - a) * t; }
// Alpha is carried over unscaled, so a pass that also scaled alpha would fail the comparison.
Pixel scaled(const Pixel& c, float k) { return {c[0] * k, c[1] * k, c[2] * k, c[3]}; }

// What each per-texel pass does to its input c, with the second texture's texel m where it has one.
struct PassCase {
  std::string name;
  std::string kernel;
  // Sets the kernel's own arguments, which start at index 2 in these cases. A pass with a single
  // input ignores the second texture.
  std::function<void(CommandEncoder&, const std::shared_ptr<TextureHolder>& second)> bind;
  std::function<Pixel(const Pixel& c, const Pixel& m)> reference;
};

class BloomPassTest : public GpuTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(BloomPassTest, MatchesItsFormula) {
  const auto& p = GetParam();
  const auto input = ramp(24, 0.1f);
  const auto second = ramp(24, 0.55f);
  auto source = make_picture(queue_, input, 6);
  auto other = make_picture(queue_, second, 6);
  auto destination = make_empty(queue_, 6, 4);
  Pass(queue_, p.kernel, [&](CommandEncoder& e) { p.bind(e, other); }).process(source, destination);
  std::vector<Pixel> expected;
  for (std::size_t i = 0; i < input.size(); ++i) expected.push_back(p.reference(input[i], second[i]));
  expect_near(read_picture(destination), expected, 2e-5f);
}

// Both lambdas capture by value because they run long after this function has returned its case.
auto threshold_case(const std::string& name, float upper, float falloff) {
  return PassCase{name, "kernel_glowUpperThreshold",
                  [=](CommandEncoder& e, const auto&) {
                    e.set(upper, 2);
                    e.set(falloff, 3);
                  },
                  [=](const Pixel& c, const Pixel&) {
                    // The comparison is strict, so a luma equal to the threshold counts as light.
                    // Light texels get a factor of 1 and dark ones 1 - falloff: with falloff 0.3 a
                    // dark texel is scaled by 0.7, with 0 nothing changes, and with 1 it turns
                    // black.
                    const float a = luma601(c) < upper ? 0.0f : 1.0f;
                    return scaled(c, mix(std::clamp(4.0f * a, 0.0f, 1.0f), 1.0f, 1.0f - falloff));
                  }};
}

INSTANTIATE_TEST_SUITE_P(
    Passes, BloomPassTest,
    ::testing::Values(
        threshold_case("ThresholdNoFalloffPassesEverything", 0.6f, 0.0f),
        threshold_case("ThresholdFullFalloffKeepsOnlyTheLight", 0.6f, 1.0f),
        threshold_case("ThresholdPartFalloff", 0.4f, 0.3f),
        PassCase{"InverseEdges", "kernel_glowReveresedEdges", [](CommandEncoder& e, const auto&) { e.set(true, 2); },
                 [](const Pixel& c, const Pixel&) {
                   return Pixel{1 - c[0], 1 - c[1], 1 - c[2], c[3]};
                 }},
        PassCase{"EdgesNotInverted", "kernel_glowReveresedEdges",
                 [](CommandEncoder& e, const auto&) { e.set(false, 2); },
                 [](const Pixel& c, const Pixel&) { return c; }},
        PassCase{"Brightness", "kernel_glowBrightness", [](CommandEncoder& e, const auto&) { e.set(1.375f, 2); },
                 [](const Pixel& c, const Pixel&) { return scaled(c, std::exp2(1.375f)); }},
        PassCase{"InverseMaskBlend", "kernel_glowBlendInverseMask",
                 [](CommandEncoder& e, const auto& m) { e.set(m, 2); },
                 [](const Pixel& c, const Pixel& m) {
                   // The mask is clamped before its luma is taken, which keeps the factor between
                   // 0 and 1 even if the mask holds values outside that range.
                   const Pixel clamped{std::clamp(m[0], 0.0f, 1.0f), std::clamp(m[1], 0.0f, 1.0f),
                                       std::clamp(m[2], 0.0f, 1.0f), 1.0f};
                   return scaled(c, luma601(clamped));
                 }},
        PassCase{"MaskBlender", "kernel_glowMaskBlender", [](CommandEncoder& e, const auto& m) { e.set(m, 2); },
                 [](const Pixel& c, const Pixel& m) { return scaled(c, std::max(m[0], m[1])); }}),
    [](const auto& info) { return info.param.name; });

struct BlenderCase {
  std::string name;
  // When true the result is the added glow alone; when false the picture is added back to it.
  bool mode;
  float lights;
  float impact;
  float saturation;
  bool real_overscan;
};

class BloomBlenderTest : public GpuTest, public ::testing::WithParamInterface<BlenderCase> {};

TEST_P(BloomBlenderTest, AddsTheGlowWhereTheLightsAllow) {
  const auto& p = GetParam();
  const auto glow = ramp(24, 0.3f);
  const auto in = ramp(24, 0.0f);
  const auto mask = ramp(24, 0.7f);
  const auto overscan = ramp(24, 0.45f);
  auto destination = make_empty(queue_, 6, 4);
  Pass(queue_, "kernel_glowBlender", [&](CommandEncoder& e) {
    e.set(make_picture(queue_, in, 6), 2);
    e.set(make_picture(queue_, mask, 6), 3);
    e.set(p.mode, 4);
    e.set(p.lights, 5);
    e.set(p.impact, 6);
    e.set(p.saturation, 7);
    // The kernel is always given an overscan texture. With the 1 x 1 one the expected value leaves
    // the glow unmultiplied, so its single texel must not affect the result.
    e.set(p.real_overscan ? make_picture(queue_, overscan, 6) : make_picture(queue_, {overscan[3]}, 1), 8);
  }).process(make_picture(queue_, glow, 6), destination);
  std::vector<Pixel> expected;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto& c = in[i];
    const float opacity = std::clamp(std::max(mask[i][0], mask[i][1]), 0.0f, 1.0f);
    // Brighter texels receive less glow. A luma of 0.0625 has a fourth root of 0.5, so the factor
    // is 0.5 at full lights and 0.75 at lights 0.5. Luma is held at zero first, because a negative
    // base with this exponent would give NaN.
    const float lights =
        std::clamp(1.0f - mix(0.0f, std::pow(std::max(luma601(c), 0.0f), 0.25f), p.lights), 0.0f, 1.0f);
    Pixel r;
    for (int k = 0; k < 3; ++k) {
      float g = std::max(glow[i][k] * opacity * lights, glow[i][k]);
      if (p.real_overscan) g *= overscan[i][k];
      // The max means negative glow never darkens the picture. For a glow of 0.5, a lights factor
      // of 0.5 and an impact of 0.6, this line and the next add 0.15.
      float v = mix(c[k], std::max(c[k], c[k] + g), lights);
      v = mix(c[k], v, p.impact);
      // Taking the picture away leaves just the added glow, so the saturation step below cannot
      // change the picture's own colours.
      r[k] = std::clamp(v - c[k], 0.0f, 1.0f);
    }
    const float grey = luma601(r);
    // The sum is not clamped after the picture is added back, so bright texels may go above 1.
    for (int k = 0; k < 3; ++k) r[k] = mix(grey, r[k], p.saturation) + (p.mode ? 0.0f : c[k]);
    r[3] = c[3];
    expected.push_back(r);
  }
  expect_near(read_picture(destination), expected, 3e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, BloomBlenderTest,
                         ::testing::Values(BlenderCase{"Defaults", false, 1.0f, 0.6f, 1.0f, false},
                                           BlenderCase{"MaskModeDesaturated", true, 1.0f, 0.6f, 0.3f, false},
                                           BlenderCase{"NoLightsMask", false, 0.0f, 1.0f, 1.0f, false},
                                           BlenderCase{"NoImpact", false, 1.0f, 0.0f, 1.0f, false},
                                           BlenderCase{"RealOverscanMask", false, 0.5f, 0.8f, 0.7f, true}),
                         [](const auto& info) { return info.param.name; });

// The record is changed step by step and never reset, so each check also depends on the
// assignments above it. The defaults give a diffusion radius of 8.4 and an inverse mask radius 32
// times that, 268.8.
TEST(BloomEmitterOptions, FollowTheBloomRecord) {
  states::Bloom b;
  auto o = FilmBloomEmitterKernel::options_for(b);
  EXPECT_FLOAT_EQ(o.upper_threshold, 0.6f);
  EXPECT_FLOAT_EQ(o.diffusion_radius, 0.7f * 12.0f);
  EXPECT_FLOAT_EQ(o.brightness, 0.55f);
  EXPECT_FLOAT_EQ(o.inverse_mask_radius, 32.0f * 0.7f * 12.0f);
  EXPECT_FLOAT_EQ(o.falloff, 0.3f);
  // The slider works in reverse: 100 gives the lowest threshold, 0.5, and 0 gives the highest, 1.
  b.bloom.thresholds.upper_value = 100.0f;
  EXPECT_FLOAT_EQ(FilmBloomEmitterKernel::options_for(b).upper_threshold, 0.5f);
  b.bloom.thresholds.upper_value = 0.0f;
  EXPECT_FLOAT_EQ(FilmBloomEmitterKernel::options_for(b).upper_threshold, 1.0f);
  b.bloom.diffusion_amount.value = 0.0f;
  EXPECT_EQ(FilmBloomEmitterKernel::options_for(b).diffusion_radius, 0.0f);
  EXPECT_EQ(FilmBloomEmitterKernel::options_for(b).inverse_mask_radius, 0.0f);
  // The upper value is still 0 here, which lies outside the collapsed range and must still give a
  // threshold of 1.
  b.bloom.thresholds.min = b.bloom.thresholds.max = 50.0f;  // a degenerate range divides by nothing
  EXPECT_FLOAT_EQ(FilmBloomEmitterKernel::options_for(b).upper_threshold, 1.0f);
}

class BloomStageTest : public GpuTest {
 protected:
  // The height comes from an integer division, so the input size must be a multiple of the width.
  // A new kernel is built on each call, so changes to the state between calls take effect.
  std::vector<Pixel> run(const State& state, const std::vector<Pixel>& input, std::size_t width) {
    auto source = make_picture(queue_, input, width);
    auto destination = make_empty(queue_, width, input.size() / width);
    FilmBloomKernel(queue_, state, source, destination).process();
    return read_picture(destination);
  }

  // A bright square on a mid-dark field.
  static std::vector<Pixel> square() {
    std::vector<Pixel> pixels(32 * 32, Pixel{0.1f, 0.12f, 0.15f, 1.0f});
    // Rows and columns 12 to 19 are bright, 64 pixels in all, leaving a margin of 12 dark pixels
    // on each side for the glow to spread into.
    for (int y = 12; y < 20; ++y) {
      for (int x = 12; x < 20; ++x) pixels[y * 32 + x] = {1.0f, 0.95f, 0.9f, 1.0f};
    }
    return pixels;
  }
};

TEST_F(BloomStageTest, ZeroImpactPassesTheSourceAndMaskModeShowsBlack) {
  State state;
  state.bloom_options.impact.value = 0.0f;
  const auto input = square();
  expect_near(run(state, input, 32), input, 1e-6f);
  // Impact is still zero, so the mask view has no glow to show and must be black with the source
  // alpha.
  state.bloom_options.mask_view.mode = true;
  expect_near(run(state, input, 32), black_keeping_alpha(input), 1e-6f);
}

TEST_F(BloomStageTest, BrightEdgesGlowAndTheMaskViewShowsTheGlowAlone) {
  State state;
  state.bloom_options.impact.value = 100.0f;
  state.bloom_options.lights_mask_level.value = 0.0f;
  const auto input = square();
  const auto out = run(state, input, 32);
  double added = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(std::isfinite(out[i][c]));
      // The small slack covers rounding; beyond it no channel may end up darker than the source.
      EXPECT_GE(out[i][c], input[i][c] - 1e-6f);
      added += out[i][c] - input[i][c];
    }
  }
  // A stage that merely copied its input would pass the loop above, so the total over 3072 channel
  // values must also show real light added.
  EXPECT_GT(added, 0.5);
  state.bloom_options.mask_view.mode = true;
  const auto glow = run(state, input, 32);
  for (std::size_t i = 0; i < glow.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(glow[i][c], 0.0f);
      EXPECT_LE(glow[i][c], 1.0f);
      // Only the view flag changed between the two runs, so the mask view must equal the
      // difference between output and input. The min stops rounding in that subtraction from
      // asking for more than 1.
      EXPECT_NEAR(glow[i][c], std::min(out[i][c] - input[i][c], 1.0f), 1e-5f);
    }
  }
}

// Every slider at one end of its range: the glow stays finite and the mask view within [0, 1].
class BloomExtremesTest : public BloomStageTest, public ::testing::WithParamInterface<float> {};

TEST_P(BloomExtremesTest, EverySliderAtOneEndStaysFinite) {
  const float v = GetParam();
  State state;
  auto& b = state.bloom_options;
  for (auto* range : {&b.lights_mask_level, &b.edges_mask.details_radius, &b.bloom.diffusion_amount,
                      &b.bloom.brightness_amplify, &b.falloff, &b.saturation, &b.impact}) {
    range->value = v;
  }
  b.bloom.thresholds.upper_value = v;
  auto input = square();
  // One pixel with a NaN, a negative and a far too bright channel checks that bad input does not
  // spread through the blurred glow.
  input[0] = {std::nanf(""), -1.0f, 40.0f, 1.0f};
  // The flag passed here belongs to the state that the lambda captures by reference, so a change
  // to it reaches the next render.
  expect_finite_with_mask_view_in_unit_range(b.mask_view.mode, [&] { return run(state, input, 32); });
}

INSTANTIATE_TEST_SUITE_P(Ends, BloomExtremesTest, ::testing::Values(0.0f, 100.0f));

}  // namespace
}  // namespace lumivane::test
