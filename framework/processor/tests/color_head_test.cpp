// The colour head stage against a CPU version of its formula, and its overscan mask.

#include "lumivane/processor/color_head.hpp"
#include "lumivane/processor/film.hpp"

#include <limits>

#include "colour_reference.hpp"

namespace lumivane::test {
namespace {

// Strengths as the kernel's formula uses them, after mapping; head_state turns them back into
// setting values.
struct HeadCase {
  std::string name;
  float yellow, magenta, cyan;  // mapped, -1..1
  float preserve_exposure;      // mapped
  bool toning;
  float shadows, midtones, highlights;  // mapped
  float opacity;
  bool preserve_density;
};

// Moves the L* of rgb towards that of reference, by nothing at 0 and fully at 1, and leaves a* and
// b* alone. The result is clamped to 0..1 by lab2rgb.
Rgb keep_lightness(const Rgb& rgb, const Rgb& reference, float preserve) {
  Rgb p = rgb2lab(rgb);
  p[0] = mixf(p[0], rgb2lab(reference)[0], preserve);
  return lab2rgb(p);
}

// The stage in order: add the filters, restore lightness, tone by luminance, restore lightness
// again, then apply the mask and the opacity.
Rgb head_reference(const Rgb& rgb, const HeadCase& p, float mask) {
  const int mode = p.preserve_density ? LMVN_Color : LMVN_Normal;
  // Each filter is the complement of its colour, so cyan is about (0.886, 0.204, 0.082) and mostly
  // adds red: at strength 0.6 it adds 0.6 * 0.886 / 3 = 0.177 to that channel.
  const float cyan[3] = {1 - 29 / 255.0f, 1 - 203 / 255.0f, 1 - 234 / 255.0f};
  const float magenta[3] = {1 - 227 / 255.0f, 1 - 24 / 255.0f, 1 - 227 / 255.0f};
  const float yellow[3] = {1 - 249 / 255.0f, 1 - 227 / 255.0f, 1 - 28 / 255.0f};
  Rgb r;
  for (int i = 0; i < 3; ++i) r[i] = rgb[i] + (cyan[i] * p.cyan + magenta[i] * p.magenta + yellow[i] * p.yellow) / 3.0f;
  r = blend(rgb, keep_lightness(r, rgb, p.preserve_exposure), mode, 1.0f);
  // Measured once, on the filtered colour, so the three tone weights do not depend on each other's
  // results.
  const float luma = luma709(r);
  // With toning off the temperatures become 0, but the pixel still goes through the white balance
  // and its clamp.
  const float e = p.toning ? 1.0f : 0.0f;
  // Each step balances r afresh and mixes it into the running result t. The bells overlap: at luma
  // 0.5 the midtones weigh 1, the shadows about 0.19 and the highlights about 0.04.
  Rgb t = clamp01(mix(r, white_balance(r, p.midtones * e, 0.0f), split_bell(luma, 0.5f, 0.2f)));
  t = clamp01(mix(t, white_balance(r, p.shadows * e, 0.0f), split_bell(luma, -0.05f, 0.3f)));
  t = clamp01(mix(t, white_balance(r, p.highlights * e, 0.0f), split_bell(luma, 1.0f, 0.2f)));
  t = keep_lightness(t, rgb, p.preserve_exposure);
  t = mix(rgb, t, mask);
  return blend(rgb, t, mode, p.opacity);
}

State head_state(const HeadCase& p) {
  State state;
  auto& head = state.print_options.color_head;
  head.yellow.value = p.yellow * 50.0f;
  head.magenta.value = p.magenta * 50.0f;
  head.cyan.value = p.cyan * 50.0f;
  head.preserve_exposure.value = p.preserve_exposure * 100.0f;
  head.blending.opacity.value = p.opacity * 100.0f;
  head.preserve_density = p.preserve_density;
  auto& toning = state.print_options.toning;
  toning.enabled = p.toning;
  toning.shadows.value = p.shadows / 0.8f * 100.0f;
  toning.midtones.value = p.midtones / 0.65f * 100.0f;
  toning.highlights.value = p.highlights / 0.8f * 100.0f;
  return state;
}

std::vector<Pixel> head_input() {
  auto input = probe_pixels();
  // A near-black and a near-white pixel, where the shadow and highlight bells weigh most.
  input.push_back({0.05f, 0.04f, 0.06f, 1.0f});
  input.push_back({0.95f, 0.9f, 0.92f, 0.5f});
  return input;
}

class ColorHeadTest : public GpuTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(ColorHeadTest, FiltersThenTonesWithTheInputAlpha) {
  const auto& p = GetParam();
  ColorHeadKernel kernel(queue_, head_state(p), nullptr, nullptr);
  const auto input = head_input();
  std::vector<Pixel> expected;
  for (const auto& c : input) expected.push_back(with_alpha(head_reference(rgb_of(c), p, 1.0f), c[3]));
  expect_near(run_row(kernel, queue_, input), expected, 3e-4f);
  // Without a published mask the stage made its 1 x 1 placeholder, which the kernel ignores.
  ASSERT_TRUE(kernel.get_overscan_mask());
  EXPECT_EQ(kernel.get_overscan_mask()->get_width(), 1u);
}

// The toning-off case has the same tone values as SplitToning, so a kernel that ignored the switch
// would fail it.
INSTANTIATE_TEST_SUITE_P(
    Settings, ColorHeadTest,
    ::testing::Values(HeadCase{"Neutral", 0, 0, 0, 1.0f, false, 0, 0, 0, 1.0f, false},
                      HeadCase{"CyanAddsRed", 0, 0, 0.6f, 1.0f, false, 0, 0, 0, 1.0f, false},
                      HeadCase{"FiltersWithOwnLightness", 0.4f, -0.3f, 0.2f, 0.0f, false, 0, 0, 0, 1.0f, false},
                      HeadCase{"PreserveDensityLaysColourOnInput", -0.5f, 0.5f, 0, 1.0f, false, 0, 0, 0, 1.0f, true},
                      HeadCase{"SplitToning", 0, 0, 0, 1.0f, true, 0.8f, -0.65f, 0.4f, 1.0f, false},
                      HeadCase{"ToningOffIgnoresTones", 0, 0, 0, 1.0f, false, 0.8f, -0.65f, 0.4f, 1.0f, false},
                      HeadCase{"HalfOpacity", 0.3f, 0.3f, -0.4f, 0.5f, true, -0.4f, 0.3f, -0.8f, 0.5f, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ColorHeadTest, APublishedMaskKeepsTheInputWhereItIsZero) {
  const HeadCase p{"", 0.5f, 0.0f, 0.8f, 1.0f, true, 0.4f, 0.3f, 0.2f, 1.0f, false};
  ColorHeadKernel kernel(queue_, head_state(p), nullptr, nullptr);
  // Full, none, half, and one that lets just the green channel through, which proves the mask acts
  // per channel.
  const std::vector<Pixel> mask{{1, 1, 1, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 1, 0, 1}};
  kernel.set_overscan_mask(make_picture(queue_, mask, 2));
  const std::vector<Pixel> input{
      {0.2f, 0.4f, 0.6f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.5f}, {0.7f, 0.5f, 0.3f, 1.0f}, {0.7f, 0.5f, 0.3f, 0.25f}};
  auto source = make_picture(queue_, input, 2);
  auto destination = make_empty(queue_, 2, 2);
  kernel.process(source, destination);
  const auto out = read_picture(destination);
  std::vector<Pixel> expected;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const Rgb full = head_reference(rgb_of(input[i]), p, 1.0f);
    const Rgb none = rgb_of(input[i]);
    Rgb r;
    // The mask is applied outside head_reference, which takes a single value. This gives the same
    // result because p has Normal blending at opacity 1, where the last blend returns its overlay.
    for (int c = 0; c < 3; ++c) r[c] = mixf(none[c], full[c], mask[i][c]);
    expected.push_back(with_alpha(r, input[i][3]));
  }
  expect_near(out, expected, 3e-4f);
  // Where the mask is zero the input must come back almost exactly, without the error of a Lab
  // round trip.
  expect_near({out[1]}, {input[1]}, 1e-6f);
}

TEST_F(ColorHeadTest, TheBaseChainHandsItTheOverscanStagesMask) {
  State state;
  state.overscan.enabled = true;
  state.print_options.color_head.enabled = true;
  // Vignette, grain, halation and bloom are left out, as the test is about the mask passing from
  // overscan to colour head.
  state.vignette_options.enabled = state.grain_options.enabled = false;
  state.halation_options.include = state.bloom_options.include = false;
  processor::Base base(queue_, state, nullptr, nullptr);
  base.update(state);
  auto source = make_picture(queue_, std::vector<Pixel>(32 * 18, Pixel{0.4f, 0.5f, 0.6f, 1.0f}), 32);
  auto destination = make_empty(queue_, 32, 18);
  base.process(source, destination, false);
  const auto overscan = std::dynamic_pointer_cast<OverscanKernel>(base.kernel(processor::Stage::overscan));
  const auto head = std::dynamic_pointer_cast<ColorHeadKernel>(base.kernel(processor::Stage::color_head));
  // The casts give null for an absent kernel or one of another type, so this has to come before
  // the pointers are used.
  ASSERT_TRUE(overscan && head);
  ASSERT_TRUE(overscan->get_mask());
  // Compares the pointers: both stages must hold the same texture, not equal copies. The width of
  // 32 then rules out the one-texel placeholder.
  EXPECT_EQ(head->get_overscan_mask(), overscan->get_mask());
  EXPECT_EQ(head->get_overscan_mask()->get_width(), 32u);
}

TEST_F(ColorHeadTest, OutOfRangeAndNaNInputsStayNumbers) {
  const HeadCase p{"", 1.0f, 1.0f, 1.0f, 0.5f, true, 0.8f, 0.65f, 0.8f, 1.0f, true};
  ColorHeadKernel kernel(queue_, head_state(p), nullptr, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second pixel has a NaN alpha too, and the check covers all four channels, so alpha must
  // also come out as a number.
  expect_no_nan(run_row(kernel, queue_, {{-3.0f, 20.0f, 0.5f, 1.0f}, {nan, nan, 0.2f, nan}}));
}

}  // namespace
}  // namespace lumivane::test
