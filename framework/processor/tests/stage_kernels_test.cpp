// Film expand, film saturation, output blend and film normalize against CPU versions of their
// formulas, on small textures.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "film_test_support.hpp"
#include "lumivane/processor/film_expand.hpp"
#include "lumivane/processor/film_saturation.hpp"
#include "lumivane/processor/output_blend.hpp"
#include "lumivane/processor/stream_transform.hpp"
#include "lumivane/processor/texel_runs.hpp"
#include "shared/texel_run.h"

namespace lumivane::test {
namespace {

// Largest difference allowed per channel, about a two-hundredth of an 8-bit step: room for the
// device to round differently, but not for a visible change.
constexpr float kTolerance = 2e-5f;

// The weights add up to 1, so a grey keeps its value, and adding the same amount to all three
// channels moves the luma by that amount. set_luma depends on both.
float luma(const Pixel& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// The blend of the GPU library, for the two modes the expand context offers.
Pixel set_luma(Pixel c, float l) {
  // Shifting all channels equally reaches the wanted luma and keeps their differences, but may
  // push some out of range.
  const float shift = l - luma(c);
  for (int i = 0; i < 3; ++i) c[i] += shift;
  // Luma and extremes are taken once, before either correction, and stay fixed while the channels
  // change. With a target luma within 0 to 1, L lies above a negative n and below an m over 1, so
  // neither divisor becomes 0.
  const float L = luma(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float m = std::max({c[0], c[1], c[2]});
  // Pulls the channels towards the luma until the lowest is 0: with L = 0.3 and n = -0.1, that
  // channel becomes 0.3 - 0.4 * 0.3 / 0.4 = 0.
  for (int i = 0; i < 3; ++i) {
    if (n < 0.0f) c[i] = L + (c[i] - L) * L / (L - n);
  }
  // The same from above: the highest channel comes down to 1 and the others move towards the luma
  // in proportion.
  for (int i = 0; i < 3; ++i) {
    if (m > 1.0f) c[i] = L + (c[i] - L) * (1.0f - L) / (m - L);
  }
  return c;
}

Pixel blend(const Pixel& base, const Pixel& overlay, int mode, float opacity) {
  const float pa = opacity;
  Pixel t = overlay;
  if (mode == LMVN_Normal) {
    const float a = pa + base[3] * (1.0f - pa);
    // With no coverage at all the divisor becomes 1 and not 0, so the colour comes out as 0 and
    // not as NaN.
    const float d = a > 0.0f ? a : a + 1.0f;
    for (int i = 0; i < 3; ++i) t[i] = std::clamp((overlay[i] * pa + base[i] * base[3] * (1.0f - pa)) / d, 0.0f, 1.0f);
    t[3] = std::clamp(a, 0.0f, 1.0f);
  } else {
    // The base keeps its colour and takes on the brightness of the overlay. Its alpha is not
    // changed in this mode.
    const Pixel l = set_luma(base, luma(overlay));
    for (int i = 0; i < 3; ++i) t[i] = base[i] * (1.0f - pa) + l[i] * pa;
    t[3] = base[3];
  }
  const float k = std::clamp(opacity, 0.0f, 1.0f);
  Pixel r;
  // Only the colour goes through the final mix; alpha is taken from the mode's result as it is.
  for (int i = 0; i < 3; ++i) r[i] = base[i] + (t[i] - base[i]) * k;
  r[3] = t[3];
  return r;
}

// Stretches the range from black to white over 0 to 1, then blends the result over the input. Both
// points are fractions here, so callers divide the State's percentages by 100.
Pixel expand_reference(const Pixel& c, float black, float white, int mode, float impact) {
  Pixel e;
  for (int i = 0; i < 4; ++i) {
    // Where the points meet, the stretch would divide by 0, so it becomes a threshold: at 0.3 an
    // input of 0.29 gives 0 and 0.3 gives 1. Otherwise it is linear; with black at -0.2 and white
    // at 1, an input of 0 lifts to about 0.167.
    e[i] = white == black ? (c[i] < black ? 0.0f : 1.0f) : std::clamp((c[i] - black) / (white - black), 0.0f, 1.0f);
  }
  Pixel r = blend(c, e, mode, impact);
  // The normal mode writes a combined alpha, which is 1 at full opacity even over a transparent
  // pixel, so the input's own alpha is put back.
  r[3] = c[3];
  return r;
}

// Lays the pixels out as a picture one row high, sends it through the kernel's process and reads
// the result back in the same order. Works for any kernel with that call.
template <typename K>
std::vector<Pixel> run(K& kernel, const void* queue, const std::vector<Pixel>& input) {
  auto source = make_picture(queue, input, input.size());
  auto destination = make_empty(queue, input.size(), 1);
  kernel.process(source, destination);
  return read_picture(destination);
}

struct ExpandCase {
  std::string name;
  float blacks;  // as the State stores them, in percent
  float whites;
  int mode;
  // A fraction from 0 to 1, unlike the two points above.
  float impact;
};

class FilmExpandTest : public GpuTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(FilmExpandTest, MatchesTheStretchBlendedOverTheInput) {
  const auto& p = GetParam();
  State state;
  state.expand.blacks.value = p.blacks;
  state.expand.whites.value = p.whites;
  state.expand.value.mode = p.mode;
  state.expand.value.impact = p.impact;
  FilmExpandKernel kernel(queue_, state, nullptr, nullptr);
  const auto input = probe_pixels();
  std::vector<Pixel> expected;
  for (const auto& c : input) expected.push_back(expand_reference(c, p.blacks / 100.0f, p.whites / 100.0f, p.mode, p.impact));
  expect_near(run(kernel, queue_, input), expected, kTolerance);
}

// In HalfImpact an opaque 0.3 stretches to (0.3 - 0.1) / 0.8 = 0.25, and the doubly applied
// opacity of 0.5 leaves it at 0.2875.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilmExpandTest,
    ::testing::Values(ExpandCase{"DefaultsClampToUnitRange", 0.0f, 100.0f, LMVN_Normal, 1.0f},
                      ExpandCase{"LuminosityKeepsColour", 0.0f, 100.0f, LMVN_Luminosity, 1.0f},
                      ExpandCase{"NegativeBlackLifts", -20.0f, 100.0f, LMVN_Normal, 1.0f},
                      ExpandCase{"WhiteAtHalfDoubles", 0.0f, 50.0f, LMVN_Normal, 1.0f},
                      ExpandCase{"HalfImpact", 10.0f, 90.0f, LMVN_Normal, 0.5f},
                      ExpandCase{"LuminosityHalfImpact", 10.0f, 90.0f, LMVN_Luminosity, 0.5f},
                      ExpandCase{"PointsMeetAtThirtyThreshold", 30.0f, 30.0f, LMVN_Normal, 1.0f}),
    [](const auto& info) { return info.param.name; });

// The expected pixels are written out by hand, so a mistake shared by the kernel and
// expand_reference would still show. Black point, mode and impact come from the State's defaults.
TEST_F(FilmExpandTest, WhiteAtHalfDoublesEveryChannelBeforeTheClamp) {
  State state;
  state.expand.whites.value = 50.0f;
  FilmExpandKernel kernel(queue_, state, nullptr, nullptr);
  const auto out = run(kernel, queue_, {{0.1f, 0.2f, 0.45f, 0.5f}, {0.3f, 0.6f, 0.9f, 1.0f}});
  expect_near(out, {{0.2f, 0.4f, 0.9f, 0.5f}, {0.6f, 1.0f, 1.0f, 1.0f}}, kTolerance);
}

class FilmSaturationTest : public GpuTest, public ::testing::WithParamInterface<float> {};

TEST_P(FilmSaturationTest, ScalesChromaAboutTheGreyWithOpaqueAlpha) {
  const float s = GetParam();
  State state;
  state.print_options.saturation.value = s * 100.0f;
  FilmSaturationKernel kernel(queue_, state, nullptr, nullptr);
  const auto input = probe_pixels();
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    const float grey = luma(c);
    Pixel r;
    // Saturation is applied on both sides of the clamp, so 0.35 leaves about 0.12 of the chroma
    // when nothing is clamped. At 1 the grey cancels out and the clamped input remains; at 0 only
    // the grey is left.
    for (int i = 0; i < 3; ++i) r[i] = grey + (std::clamp(grey + (c[i] - grey) * s, 0.0f, 1.0f) - grey) * s;
    r[3] = 1.0f;
    expected.push_back(r);
  }
  expect_near(run(kernel, queue_, input), expected, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Levels, FilmSaturationTest, ::testing::Values(0.0f, 0.35f, 1.0f));

TEST_F(FilmSaturationTest, FullSaturationIsTheClampedInputAndZeroIsItsGrey) {
  State state;
  // Built from an untouched State, so this also pins the default saturation to 100 percent.
  FilmSaturationKernel full(queue_, state, nullptr, nullptr);
  expect_near(run(full, queue_, {{0.2f, 1.4f, -0.1f, 0.3f}}), {{0.2f, 1.0f, 0.0f, 1.0f}}, kTolerance);
  state.print_options.saturation.value = 0.0f;
  FilmSaturationKernel none(queue_, state, nullptr, nullptr);
  const float grey = 0.299f * 0.2f + 0.587f * 0.6f + 0.114f * 0.9f;
  expect_near(run(none, queue_, {{0.2f, 0.6f, 0.9f, 0.3f}}), {{grey, grey, grey, 1.0f}}, kTolerance);
}

class OutputBlendTest : public GpuTest, public ::testing::WithParamInterface<float> {};

TEST_P(OutputBlendTest, MixesTowardsTheProcessedPictureWithTheSourceAlpha) {
  const float opacity = GetParam();
  State state;
  state.output.opacity.value = opacity * 100.0f;
  const auto processed = probe_pixels();
  std::vector<Pixel> untouched;
  // Built from the processed pixels with channels swapped and scaled, to expose a mix-up of the
  // two pictures or of their channels. The alpha differs too: an opaque processed pixel meets a
  // source alpha of 0.625.
  for (const auto& p : processed) untouched.push_back({p[2] * 0.5f, 0.7f, p[0] - 0.1f, 0.125f + p[3] * 0.5f});
  auto source_image = make_picture(queue_, untouched, untouched.size());
  // The untouched picture is given to the constructor, while the processed one arrives through
  // process. Swapping them would turn the meaning of opacity around.
  OutputBlendKernel kernel(queue_, state, source_image, nullptr, nullptr);
  std::vector<Pixel> expected;
  for (std::size_t i = 0; i < processed.size(); ++i) {
    Pixel r;
    // Two weights, and not a step from one value towards the other: at opacity 1 the form a + (b -
    // a) can round away from b, which the exact comparison below would catch.
    for (int c = 0; c < 3; ++c) r[c] = untouched[i][c] * (1.0f - opacity) + processed[i][c] * opacity;
    r[3] = untouched[i][3];
    expected.push_back(r);
  }
  const auto out = run(kernel, queue_, processed);
  if (opacity == 1.0f || opacity == 0.0f) {
    // The ends are exact: full opacity passes the processed picture bit for bit.
    expect_identical(out, expected);
  } else {
    expect_near(out, expected, kTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Opacities, OutputBlendTest, ::testing::Values(0.0f, 0.5f, 1.0f));

class FilmNormalizeTest : public GpuTest {};

float rec709_decode(float x) { return x < 0.081f ? x / 4.5f : std::pow((x + 0.099f) / 1.099f, 1.0f / 0.45f); }
float srgb_encode(float y) { return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f; }

TEST_F(FilmNormalizeTest, ReencodesRec709AsSrgbAndBack) {
  const auto input = probe_pixels();
  std::vector<Pixel> expected;
  for (const auto& c : input) expected.push_back({srgb_encode(rec709_decode(c[0])), srgb_encode(rec709_decode(c[1])),
                                                  srgb_encode(rec709_decode(c[2])), c[3]});
  // The last argument picks the direction: false goes from Rec.709 to sRGB, true goes back.
  FilmNormalizeKernel to_srgb(queue_, nullptr, nullptr, false);
  const auto encoded = run(to_srgb, queue_, input);
  expect_near(encoded, expected, 3e-5f);
  // Grey 0.5 in Rec.709 code is lighter in sRGB code: the two curves differ in the mid-tones.
  EXPECT_NEAR(encoded[3][0], srgb_encode(rec709_decode(0.5f)), 1e-5f);
  // Relies on the fourth probe pixel being grey 0.5; reordering the probes would break this check
  // and the one before.
  EXPECT_GT(encoded[3][0], 0.5f);

  FilmNormalizeKernel back(queue_, nullptr, nullptr, true);
  // The round trip is compared for the first six probes alone. Its tolerance is wider because the
  // rounding of two passes adds up.
  std::vector<Pixel> in_range(input.begin(), input.begin() + 6);
  FilmNormalizeKernel forward(queue_, nullptr, nullptr, false);
  expect_near(run(back, queue_, run(forward, queue_, in_range)), in_range, 5e-5f);
}

// On a CPU device a work item re-encodes a run of texels of a row as vector lanes. The runs give
// the bits one texel per work item gives: at the curves' breaks, outside [0, 1], at NaN, the
// infinities and subnormals, and at the ragged end of every row.
TEST_F(FilmNormalizeTest, RunsOfTexelsGiveTheBitsOfOneTexelPerWorkItem) {
  // 203 texels: 25 groups of eight and three left over, so the width is no multiple of eight and
  // each row ends in a partial group.
  constexpr std::size_t kWidth = 8 * 25 + 3;
  constexpr std::size_t kHeight = 3;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges{0.0f,   -0.0f, 0.081f, 0.0809999f, 0.04045f, 0.0404499f, 0.014089f, 0.018f,
                                 1e-40f, -1e-40f, nan,  inf,        -inf,     -0.3f,      1.7f,      1.0f};
  std::vector<Pixel> input(kWidth * kHeight);
  for (std::size_t i = 0; i < input.size(); ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      // A running index over all channels. Every seventh one takes the next edge value, and as 7
      // and 4 share no factor, successive edge values land in channels 0, 3, 2, 1 and so on. The
      // rest are scattered from -0.2 to just under 1.3, the same on every run.
      const std::size_t k = 4 * i + c;
      input[i][c] = k % 7 == 0 ? edges[k / 7 % edges.size()]
                               : -0.2f + 1.5f * static_cast<float>(k * 2654435761u % 10007u) / 10007.0f;
    }
  }
  const auto source = make_picture(queue_, input, kWidth);
  // Compares bit patterns because float comparison would hide a difference between 0 and -0 and
  // would report equal NaNs as different.
  const auto bits = [](const std::shared_ptr<TextureHolder>& texture) {
    std::vector<std::uint32_t> out;
    for (const Pixel& p : read_picture(texture)) {
      for (float v : p) out.push_back(std::bit_cast<std::uint32_t>(v));
    }
    return out;
  };
  for (const bool direction : {false, true}) {
    FilmNormalizeKernel kernel(queue_, source, nullptr, direction);
    // If the kernel did not use runs on this device, both launches below would do the same work
    // and the comparison would prove nothing.
    ASSERT_EQ(texel_run(kernel), std::size_t{LMVN_TEXEL_RUN}) << "PoCL's device is a CPU";
    // Only a launch narrower than the picture is one of runs.
    ASSERT_LT(kernel.ask_compute_size(kWidth / LMVN_TEXEL_RUN + 1, kHeight, 1).grid.width, kWidth);
    auto by_texel = make_empty(queue_, kWidth, kHeight);
    // Bypasses process to force one texel per work item, so the destination must be set by hand;
    // the source was given to the constructor. The second picture goes through process, which
    // picks the run length itself.
    kernel.set_destination(by_texel);
    launch_runs(kernel, 1, 1);
    auto by_run = make_empty(queue_, kWidth, kHeight);
    kernel.process(source, by_run);
    const auto expected = bits(by_texel);
    const auto actual = bits(by_run);
    // Must hold before the loop, which indexes both lists by the length of one.
    ASSERT_EQ(actual.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      // The increment sits inside the condition, so every difference is counted but only the first
      // is reported in detail.
      if (actual[k] != expected[k] && differing++ == 0) {
        ADD_FAILURE() << "direction " << direction << ": texel " << k / 4 << " channel " << k % 4 << " of input "
                      << input[k / 4][k % 4] << " is " << std::bit_cast<float>(actual[k]) << " in a run and "
                      << std::bit_cast<float>(expected[k]) << " alone";
      }
    }
    EXPECT_EQ(differing, 0u);
    // Matching results alone would also come from two launches that both left the row's last
    // texels at zero. The first row's last three must therefore hold something in their first
    // channel.
    for (std::size_t x = kWidth - 3; x < kWidth; ++x) EXPECT_NE(expected[4 * x], 0u) << "a texel of the row's end";
  }
}

// No stage lets a NaN through, whatever arrives at its input.
TEST_F(FilmNormalizeTest, NoStageOutputsNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Puts a NaN in each colour channel in turn, and in one alpha, next to values below 0.
  const std::vector<Pixel> input{{nan, 0.5f, 0.2f, 1.0f}, {0.3f, nan, -0.4f, nan}, {-1.0f, -0.5f, nan, 1.0f}};
  State state;
  // Equal points send the expand stage through its threshold, where a stretch would divide by 0.
  state.expand.blacks.value = 30.0f;
  state.expand.whites.value = 30.0f;
  // The blend reads this picture as its untouched source, so NaNs reach it from both sides.
  auto source_image = make_picture(queue_, input, input.size());
  FilmExpandKernel expand(queue_, state, nullptr, nullptr);
  FilmSaturationKernel saturation(queue_, state, nullptr, nullptr);
  OutputBlendKernel blend(queue_, state, source_image, nullptr, nullptr);
  FilmNormalizeKernel normalize(queue_, nullptr, nullptr, false);
  for (auto out : {run(expand, queue_, input), run(saturation, queue_, input), run(blend, queue_, input),
                   run(normalize, queue_, input)}) {
    for (const auto& p : out) {
      for (float v : p) EXPECT_FALSE(std::isnan(v));
    }
  }
}

}  // namespace
}  // namespace lumivane::test
