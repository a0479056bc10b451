// Halation: its three device passes against CPU versions of their formulas, and the whole stage
// by what it must do to a picture.

#include "lumivane/processor/halation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "film_test_support.hpp"
#include "lumivane/processor/glow_working_desc.hpp"

namespace lumivane::test {
namespace {

// Holds CPU versions of the mask, contrast and layer formulas and compares them texel by texel
// with the device passes run on ramps. The tests of the whole stage go through HalationTest::run,
// which uploads a picture, runs HalationKernel and reads the result back; they check properties
// such as a red glow, an unchanged picture or finite values instead of exact texels. The
// parameterized fixtures derive from HalationTest, so they share its queue and that helper.
float smoothstep(float e0, float e1, float x) {
  // Equal edges would divide by zero below, so they make a hard step: with both at 0.5, an x of
  // 0.5 already gives 1.
  if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// A negative base with a fractional exponent would give NaN, so it is raised to zero first.
float safe_pow(float b, float e) { return std::pow(std::max(b, 0.0f), e); }
float mix(float a, float b, float t) { return a + (b - a) * t; }

// The layer cases fill this by position, so a change in the order of the fields would silently
// move their values to other arguments.
struct LayerArguments {
  bool mask_mode = false;
  float impact = 0.8f;
  float scattering = 0.225f;
  float amp = 1.0f / 1.5f;
  float defringe = 0.0f;
};

// Builds a glow from how far the reduced copy and the blurred picture rise above the source,
// shapes it per channel, then adds it to the source. Each step reads what the one before left, so
// the order is part of the formula. A null overscan leaves the glow unscaled.
Pixel layer_reference(const Pixel& in, const Pixel& ir, const Pixel& h, const Pixel& m, const LayerArguments& a,
                      const Pixel* overscan) {
  const float mask_luminance = 0.299f * m[0] + 0.587f * m[1] + 0.114f * m[2];
  float alpha[3];
  // The source is inside the maximum, so the difference cannot fall below zero: source 0.3 with
  // 0.5 and 0.4 gives 0.2, and a source brighter than both gives 0.
  for (int c = 0; c < 3; ++c) alpha[c] = std::clamp(std::max(std::max(ir[c], h[c]), in[c]) - in[c], 0.0f, 1.0f);
  // Red is settled first because the green limit uses the new red. From red 0.1 and green 0.3, red
  // becomes max(0.12, 0.3) = 0.3 and green min(0.2676, 0.3) = 0.2676, so green stays below red.
  alpha[0] = std::clamp(std::max(1.2f * alpha[0], alpha[1]), 0.0f, 1.0f);
  alpha[1] = std::min(0.892f * alpha[0], alpha[1]);
  // More scattering lowers the exponent and so widens the glow's faint parts: 0.225 gives about
  // 1.45, which darkens values below one, while 1.5 gives about 0.86, which lifts them.
  const float e = (1.87f - a.scattering / 1.8f) / 1.2f;
  float result[3];
  for (int c = 0; c < 3; ++c)
    result[c] = mix(in[c], in[c] + std::clamp(safe_pow(alpha[c], e), 0.0f, 1.0f), mask_luminance);
  const float luminance = 0.631f * in[0] + 0.1845f * in[1] + 0.1845f * in[2];
  // This equals luminance times scattering. At a scattering of 1.5 the mix runs past its end and
  // gives 1.5 times the luminance, which is not clamped.
  const float scattering_mask = mix(luminance, 0.0f, 1.0f - a.scattering);
  // Taken before the loop, because its first turn overwrites result[0] and green and blue must be
  // weighted by the same red.
  const float red_impact = safe_pow(result[0], 2.4f);
  const float exponents[3] = {0.2f * a.amp, 0.95f, 1.1f};
  for (int c = 0; c < 3; ++c) {
    const float scattered = mix(result[c], std::clamp(safe_pow(result[c], exponents[c]), 0.0f, 1.0f), scattering_mask);
    result[c] = mix(result[c], scattered, red_impact);
  }
  float glow[3];
  // Back to the glow alone. Where the exponents pulled a channel below the source, as 1.1 can do
  // to blue, the clamp leaves no glow instead of a negative one.
  for (int c = 0; c < 3; ++c) glow[c] = std::clamp(result[c] - in[c], 0.0f, 1.0f);
  // Green is held back where red is weak and kept where red is full: red 0.5 and green 0.4 give
  // halfway between 0.2928 and 0.4, about 0.346.
  glow[1] = mix(0.732f * std::min(glow[0], glow[1]), glow[1], glow[0]);
  if (overscan) {
    for (int c = 0; c < 3; ++c) glow[c] *= (*overscan)[c];
  }
  Pixel out;
  for (int c = 0; c < 3; ++c) out[c] = in[c] + glow[c];
  // Scales down the whole blue value, the source's own share included: with defringe 1 and a red
  // glow of 0.3, blue loses 30 percent.
  if (a.defringe > 0.0f) out[2] = mix(out[2], 0.0f, a.defringe * glow[0]);
  for (int c = 0; c < 3; ++c) out[c] = mix(in[c], out[c], a.impact);
  // The difference is taken after impact, so the mask shows the glow at the strength it is
  // applied. Blue that defringe took below the source shows as zero.
  if (a.mask_mode) {
    for (int c = 0; c < 3; ++c) out[c] = std::clamp(out[c] - in[c], 0.0f, 1.0f);
  }
  out[3] = in[3];
  return out;
}

class HalationTest : public GpuTest {
 protected:
  // The height comes from input.size() / width, so the input must hold whole rows. Without an
  // overscan texture, set_overscan_mask is not called at all.
  std::vector<Pixel> run(const State& state, const std::vector<Pixel>& input, std::size_t width,
                         const std::shared_ptr<TextureHolder>& overscan = nullptr) {
    auto source = make_picture(queue_, input, width);
    auto destination = make_empty(queue_, width, input.size() / width);
    HalationKernel stage(queue_, state, nullptr, nullptr);
    if (overscan) stage.set_overscan_mask(overscan);
    stage.process(source, destination);
    return read_picture(destination);
  }
};

// The reduced copy that the halation and the bloom stage work on: at most basic_size lines in the
// source's shape, never above the source, at least one texel, always float and temporary.
TEST_F(HalationTest, TheWorkingCopyHasAtMostBasicSizeLines) {
  const struct {
    std::size_t width, height;
    float basic_size;
    std::size_t expected_width, expected_height;
  } cases[] = {
      {64, 32, 16.0f, 32, 16},   // halved
      {30, 20, 10.0f, 15, 10},   // halved, in the source's shape
      {64, 32, 0.0f, 64, 32},    // no size given: the source's own
      {64, 32, 100.0f, 64, 32},  // never above the source
      {64, 32, 0.5f, 1, 1},      // at least one texel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.basic_size);
    TextureDesc source;
    source.width = c.width;
    source.height = c.height;
    source.type = TextureDesc::i2d;
    source.pixel_format = TextureDesc::rgba16float;
    const TextureDesc desc = glow_working_desc(*TextureHolder::Make(queue_, source), c.basic_size);
    EXPECT_EQ(desc.width, c.expected_width);
    EXPECT_EQ(desc.height, c.expected_height);
    // The source is rgba16float, so this fails if the working copy merely inherits the source's
    // format.
    EXPECT_EQ(desc.pixel_format, TextureDesc::rgba32float);
    EXPECT_EQ(desc.mem_flags, TextureDesc::temporary);
  }
}

struct EdgeCase {
  std::string name;
  float low;
  float high;
};

class HalationEdgesTest : public HalationTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(HalationEdgesTest, MaskAndContrastPassesFollowTheirSmoothsteps) {
  const auto& p = GetParam();
  const auto input = ramp(24, 0.1f);
  auto source = make_picture(queue_, input, 6);
  auto mask = make_empty(queue_, 6, 4);
  auto contrast = make_empty(queue_, 6, 4);
  // Both kernels get the same two values in the same slots, although the expected contrast depends
  // on the low edge only.
  auto bind = [&](CommandEncoder& e) {
    e.set(p.low, 2);
    e.set(p.high, 3);
  };
  Pass(queue_, "kernel_halation_mask", bind).process(source, mask);
  Pass(queue_, "kernel_halation_contrast", bind).process(source, contrast);
  std::vector<Pixel> mask_expected;
  std::vector<Pixel> contrast_expected;
  // Only the mask formula clamps its edges. The contrast formula takes the low edge as given and
  // ends at 1, so a low edge of -0.5 turns a black channel into about 0.26, not 0.
  const float lo = std::clamp(p.low, 0.0f, 1.0f);
  const float hi = std::clamp(p.high, 0.0f, 1.0f);
  for (const auto& c : input) {
    mask_expected.push_back(
        {1.0f - smoothstep(lo, hi, c[0]), 1.0f - smoothstep(lo, hi, c[1]), 1.0f - smoothstep(lo, hi, c[2]), c[3]});
    contrast_expected.push_back(
        {smoothstep(p.low, 1.0f, c[0]), smoothstep(p.low, 1.0f, c[1]), smoothstep(p.low, 1.0f, c[2]), c[3]});
  }
  expect_near(read_picture(mask), mask_expected, 1e-5f);
  expect_near(read_picture(contrast), contrast_expected, 1e-5f);
}

// EdgesMeet turns the mask into a hard step, and LowAtOne does the same to both passes, so the
// equal-edge branch of smoothstep is reached for each of them.
INSTANTIATE_TEST_SUITE_P(Cases, HalationEdgesTest,
                         ::testing::Values(EdgeCase{"Defaults", 0.0f, 0.84f}, EdgeCase{"Narrow", 0.4f, 0.6f},
                                           EdgeCase{"EdgesMeet", 0.5f, 0.5f},
                                           EdgeCase{"OutOfRangeClamped", -0.5f, 1.5f},
                                           EdgeCase{"LowAtOne", 1.0f, 1.0f}),
                         [](const auto& info) { return info.param.name; });

struct LayerCase {
  std::string name;
  LayerArguments arguments;
  bool real_overscan;
};

class HalationLayerTest : public HalationTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(HalationLayerTest, AddsTheGlowAsTheFormulaSays) {
  const auto& p = GetParam();
  const auto& a = p.arguments;
  const auto in = ramp(24, 0.0f);
  const auto reduced = ramp(24, 0.35f);
  const auto glow = ramp(24, 0.6f);
  const auto mask = ramp(24, 0.8f);
  const auto overscan = ramp(24, 0.2f);
  auto destination = make_empty(queue_, 6, 4);
  auto source = make_picture(queue_, in, 6);
  // Without a real mask, a single texel is bound in its place. The reference then ignores its
  // value, so the kernel must treat a one-texel mask as no mask rather than stretch it over the
  // picture.
  auto overscan_texture = p.real_overscan ? make_picture(queue_, overscan, 6) : make_picture(queue_, {overscan[0]}, 1);
  Pass(queue_, "kernel_halation_layer", [&](CommandEncoder& e) {
    e.set(make_picture(queue_, reduced, 6), 2);
    e.set(make_picture(queue_, glow, 6), 3);
    e.set(make_picture(queue_, mask, 6), 4);
    e.set(a.mask_mode, 5);
    e.set(a.impact, 6);
    // The constants in slots 7, 8, 9 and 13 are the same for every case, and layer_reference has
    // no argument for them.
    e.set(0.8f, 7);
    e.set(0.0f, 8);
    e.set(0.84f, 9);
    e.set(a.scattering, 10);
    e.set(a.amp, 11);
    e.set(a.defringe, 12);
    e.set(0.5f, 13);
    e.set(overscan_texture, 14);
  }).process(source, destination);
  std::vector<Pixel> expected;
  for (std::size_t i = 0; i < in.size(); ++i) {
    expected.push_back(
        layer_reference(in[i], reduced[i], glow[i], mask[i], a, p.real_overscan ? &overscan[i] : nullptr));
  }
  expect_near(read_picture(destination), expected, 5e-5f);
}

// FullScatteringDefringe takes scattering above 1, where the scattering mask exceeds the
// luminance. NoImpact keeps defringe on, yet must still return the source.
INSTANTIATE_TEST_SUITE_P(Cases, HalationLayerTest,
                         ::testing::Values(LayerCase{"Defaults", {}, false},
                                           LayerCase{"MaskMode", {true, 0.8f, 0.225f, 0.6667f, 0.0f}, false},
                                           LayerCase{"FullScatteringDefringe", {false, 1.0f, 1.5f, 1.0f, 1.0f}, false},
                                           LayerCase{"NoImpact", {false, 0.0f, 0.225f, 0.6667f, 0.5f}, false},
                                           LayerCase{"RealOverscanMask", {}, true}),
                         [](const auto& info) { return info.param.name; });

// A bright spot on a dark field: it glows red beyond its edge, less green, no blue.
std::vector<Pixel> spot(int w, int h) {
  std::vector<Pixel> pixels(static_cast<std::size_t>(w * h), Pixel{0.05f, 0.05f, 0.05f, 1.0f});
  // Marks the middle 4x4 texels, columns and rows 14 to 17 in a 32x32 picture. Both sides must be
  // at least 4, or the indices leave the picture.
  for (int y = h / 2 - 2; y < h / 2 + 2; ++y) {
    for (int x = w / 2 - 2; x < w / 2 + 2; ++x) pixels[y * w + x] = {1.0f, 1.0f, 1.0f, 1.0f};
  }
  return pixels;
}

TEST_F(HalationTest, ABrightSpotGlowsRedAroundItself) {
  State state;
  state.halation_options.opacity.value = 100.0f;
  state.halation_options.local_diffusion.value = 40.0f;
  // Radii scale with the working height against basic_size: a 32-line frame at basic size 32
  // gets the full radius.
  state.halation_options.basic_size = 32.0f;
  const auto input = spot(32, 32);
  const auto out = run(state, input, 32);
  const auto& near = out[16 * 32 + 16 + 4];  // three texels right of the spot
  const auto& before = input[16 * 32 + 16 + 4];
  EXPECT_GT(near[0] - before[0], 0.01f);
  EXPECT_GT(near[0] - before[0], near[1] - before[1]);
  EXPECT_LE(near[2], before[2] + 1e-4f);
  for (const auto& p : out) {
    for (float c : p) ASSERT_TRUE(std::isfinite(c));
  }
}

TEST_F(HalationTest, ZeroOpacityPassesTheSourceAndMaskModeShowsBlack) {
  State state;
  state.halation_options.opacity.value = 0.0f;
  const auto input = spot(16, 16);
  expect_near(run(state, input, 16), input, 1e-6f);
  // With no glow to show, the mask view must be black and not the source, and alpha must still
  // pass through.
  state.halation_options.mask_view.mode = true;
  expect_near(run(state, input, 16), black_keeping_alpha(input), 1e-6f);
}

TEST_F(HalationTest, ABlackOverscanMaskRemovesTheGlow) {
  State state;
  state.halation_options.opacity.value = 100.0f;
  const auto input = spot(16, 16);
  // The mask has the picture's full 16x16 size, because a single black texel would count as no
  // mask and leave the glow in place.
  const auto out = run(state, input, 16, make_picture(queue_, std::vector<Pixel>(256, Pixel{0, 0, 0, 1}), 16));
  expect_near(out, input, 1e-6f);
}

TEST_F(HalationTest, RadiiFollowTheWorkingHeight) {
  State state;
  const HalationKernel stage(queue_, state, nullptr, nullptr);
  // local 15 of 0..16 = 2.4; global 15 of 0..1.5 = 0.225; hue 0.5.
  const auto full = stage.diffusion_radii(1080.0f);
  EXPECT_NEAR(full[0], 2.4f + 0.225f * 0.7734f, 1e-5f);
  EXPECT_NEAR(full[1], full[0] * 0.5f, 1e-5f);
  const auto half = stage.diffusion_radii(540.0f);
  // Only the local part scales with the height, from 2.4 at 1080 lines to 1.2 at 540; the global
  // part of about 0.174 stays.
  EXPECT_NEAR(half[0], 1.2f + 0.225f * 0.7734f, 1e-5f);
  // The second radius is the first times hue, so zero hue must give exactly zero. A new kernel is
  // built to take up the changed state.
  state.halation_options.hue.value = 0.0f;
  EXPECT_EQ(HalationKernel(queue_, state, nullptr, nullptr).diffusion_radii(1080.0f)[1], 0.0f);
}

// Every slider at one end of its range: the picture stays finite, the mask view within [0, 1].
class HalationExtremesTest : public HalationTest, public ::testing::WithParamInterface<float> {};

TEST_P(HalationExtremesTest, EverySliderAtOneEndStaysFinite) {
  const float v = GetParam();
  State state;
  auto& h = state.halation_options;
  for (auto* range : {&h.exposure.threshold, &h.exposure.low, &h.exposure.high, &h.local_diffusion, &h.hue, &h.power,
                      &h.smoothness, &h.blue_compensation, &h.global_diffusion, &h.opacity}) {
    range->value = v;
  }
  // Half the picture's 32 lines, so the run also goes through a reduced working copy.
  h.basic_size = 16.0f;
  auto input = spot(32, 32);
  // One texel carries a NaN, a negative and a value far above 1, which must not spread as
  // non-finite values into the output.
  input[0] = {std::nanf(""), -1.0f, 40.0f, 1.0f};
  // The mode is a reference into state and the lambda reads state when it is called, so a change
  // of the mode by the helper takes effect in its next run.
  expect_finite_with_mask_view_in_unit_range(h.mask_view.mode, [&] { return run(state, input, 32); });
}

INSTANTIATE_TEST_SUITE_P(Ends, HalationExtremesTest, ::testing::Values(0.0f, 100.0f));

}  // namespace
}  // namespace lumivane::test
