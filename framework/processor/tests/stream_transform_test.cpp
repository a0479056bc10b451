// The stream transform's curves and LUT reads against published formulas and CPU versions, and
// the LUT cache.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "film_test_support.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/processor/stream_input_plugin.hpp"
#include "lumivane/gpu/stream_lut_cache.hpp"
#include "lumivane/processor/stream_transform.hpp"
#include "synthetic_stream_luts.hpp"

namespace lumivane::test {
namespace {

// ACEScct (S-2016-001) as published.
float acescct_from_linear(float x) {
  // The linear piece keeps zero and negative light away from log2. The pieces meet at 0.0078125 =
  // 2^-7, where (-7 + 9.72) / 17.52 = 0.15525, the break that the inverse tests against.
  return x <= 0.0078125f ? 10.5402377416545f * x + 0.0729055341958355f : (std::log2(x) + 9.72f) / 17.52f;
}
float linear_from_acescct(float y) {
  return y <= 0.155251141552511f ? (y - 0.0729055341958355f) / 10.5402377416545f : std::exp2(y * 17.52f - 9.72f);
}

// The same curve as a log record: going in it encodes linear light, going out it decodes.
LMVN_StreamSpace acescct_log_space() {
  LMVN_StreamSpace space;
  space.id = "acescct_curve";
  space.name = "ACEScct curve";
  // A fresh space is an identity in both its function and its LUT, so the flag must be cleared for
  // the log record to take effect.
  space.transform_func.is_identity = 0;
  auto& l = space.transform_func.cs_params.log;
  l.enabled = 1;
  l.base = 2.0f;
  // Splits (log2(x) + 9.72) / 17.52 into a slope and an offset, about 0.0571 and 0.5548.
  l.log_side_slope = 1.0f / 17.52f;
  l.log_side_offset = 9.72f / 17.52f;
  l.lin_side_slope = 1.0f;
  l.lin_side_offset = 0.0f;
  // The two breaks are one point seen from each side: 10.5402 x 0.0078125 + 0.0729 = 0.15525.
  // Changing one without the other would leave a gap between the pieces.
  l.lin_side_break = 0.0078125f;
  l.log_side_break = 0.155251141552511f;
  l.linear_slope = 10.5402377416545f;
  l.linear_offset = 0.0729055341958355f;
  l.log2_base = 1.0f;
  return space;
}

// Clears the LUT flag alone. The function stays an identity, so results come purely from the
// tables. The records point into the tables of luts_, which must outlive the space.
LMVN_StreamSpace lut_space(const std::string& id, const LMVN_StreamSpace_LutParameters& forward,
                           const LMVN_StreamSpace_LutParameters& inverse) {
  LMVN_StreamSpace space;
  space.id = id;
  space.transform_lut.is_identity = 0;
  space.transform_lut.forward = forward;
  space.transform_lut.inverse = inverse;
  return space;
}

// The synthetic tables are not installed here; tests hand records from luts_.set() straight to the
// space they build.
class StreamTransformTest : public GpuTest {
 protected:
  // Lays the input out as a picture one row high, transforms it into a separate destination and
  // reads that back, so output i belongs to input i.
  std::vector<Pixel> run(const LMVN_StreamSpace& space, int direction, const std::vector<Pixel>& input,
                         float impact = 1.0f) {
    auto source = make_picture(queue_, input, input.size());
    auto destination = make_empty(queue_, input.size(), 1);
    StreamTransform transform(queue_, source, destination, space, direction, impact);
    transform.process();
    return read_picture(destination);
  }

  // Applies the curve to the three colours and carries alpha over, as the transform is expected to
  // do.
  std::vector<Pixel> map_rgb(const std::vector<Pixel>& input, float (*curve)(float)) {
    std::vector<Pixel> out;
    for (const auto& p : input) out.push_back({curve(p[0]), curve(p[1]), curve(p[2]), p[3]});
    return out;
  }

  SyntheticStreamLuts luts_;
};

TEST_F(StreamTransformTest, IdentitySpacePassesEveryValueUnchangedBothWays) {
  const LMVN_StreamSpace rec709;
  for (int direction : {LMVN_Inverse, LMVN_Forward}) {
    // Checks the binding as well as the pixels: with neither a LUT nor a function bound, the
    // comparison needs no tolerance.
    const auto binding = stream_transform_binding(queue_, rec709, direction);
    EXPECT_FALSE(binding.lut_enabled);
    EXPECT_FALSE(binding.function_enabled);
    expect_identical(run(rec709, direction, probe_pixels()), probe_pixels());
  }
}

TEST_F(StreamTransformTest, AppleGammaRaisesToTenNinthsAndBack) {
  LMVN_StreamSpace space;
  space.id = "apple_gamma";
  space.transform_func = processor::apple_gamma_function();
  const auto probes = probe_pixels();
  // Needs probe_pixels to return at least six entries, since the iterator range is not checked.
  const std::vector<Pixel> input(probes.begin(), probes.begin() + 6);
  // Builds the reference for a given exponent. The inner lambda captures e by value because it is
  // used after the outer call has returned.
  auto power = [](float e) {
    return [e](const std::vector<Pixel>& in) {
      std::vector<Pixel> out;
      for (const auto& p : in) out.push_back({std::pow(p[0], e), std::pow(p[1], e), std::pow(p[2], e), p[3]});
      return out;
    };
  };
  expect_near(run(space, LMVN_Forward, input), power(10.0f / 9.0f)(input), 2e-6f);
  expect_near(run(space, LMVN_Inverse, input), power(0.9f)(input), 2e-6f);
  // Below the break the curve is linear, so negative values keep their sign and never become NaN.
  expect_near(run(space, LMVN_Inverse, {{-0.25f, -1.0f, 0.0f, 1.0f}}), {{-0.25f, -1.0f, 0.0f, 1.0f}}, 0.0f);
}

TEST_F(StreamTransformTest, LogRecordFollowsThePublishedAcescctCurve) {
  const auto space = acescct_log_space();
  // Covers both pieces of the curve, the break itself, light above 1 and a negative value. For
  // example, 16 encodes to (4 + 9.72) / 17.52 = 0.783, and -0.01 takes the linear piece to about
  // -0.0325.
  const std::vector<Pixel> linear{{0.0f, 0.001f, 0.0078125f, 1.0f}, {0.01f, 0.18f, 0.5f, 0.5f},
                                  {1.0f, 4.0f, 16.0f, 1.0f},          {-0.01f, 0.05f, 2.0f, 0.25f}};
  const auto encoded = run(space, LMVN_Inverse, linear);
  expect_near(encoded, map_rgb(linear, acescct_from_linear), 2e-6f);

  const std::vector<Pixel> code{{0.0729f, 0.1f, 0.155251f, 1.0f}, {0.3f, 0.4135f, 0.55f, 0.5f},
                                {0.7f, 0.8f, 0.9f, 1.0f}};
  auto decoded = run(space, LMVN_Forward, code);
  auto reference = map_rgb(code, linear_from_acescct);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // The tolerance grows with the result, as high codes decode to large values: 0.9 gives
    // 2^(15.768 - 9.72), about 66.2, and is allowed an error of about 0.0013. Results below 1 keep
    // the absolute 2e-5.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(decoded[i][c], reference[i][c], 2e-5f * std::max(1.0f, reference[i][c]));
  }
}

TEST_F(StreamTransformTest, LogRecordRoundTripsWithinHalfFloatPrecision) {
  const auto space = acescct_log_space();
  std::vector<Pixel> input;
  // The blue ramp rises in steps of 0.001, so it crosses the curve's break at 0.0078125 between i
  // = 7 and i = 8.
  for (int i = 0; i <= 32; ++i) input.push_back({i / 32.0f, 0.5f * i / 32.0f, 0.001f * i, 1.0f});
  auto back = run(space, LMVN_Forward, run(space, LMVN_Inverse, input));
  // 2^-11 is the spacing of half floats between 0.5 and 1.
  expect_near(back, input, 1.0f / 2048.0f);
}

TEST_F(StreamTransformTest, LutIsReadAtItsNodesAndClampedOutsideTheUnitCube) {
  const auto& set = luts_.set();
  const auto space = lut_space("synthetic", set.aces_cct_forward, set.aces_cct_inverse);
  const float a = SyntheticStreamLuts::kStrength[0];
  std::vector<Pixel> nodes;
  std::vector<Pixel> forward_expected;
  std::vector<Pixel> inverse_expected;
  // The tables have 65 nodes, so i / 64 and 1 - i / 64 both fall on a node and interpolation adds
  // no error. For x = 16 / 64 and strength 3 the forward value is log2(1.75) / log2(4), about
  // 0.404.
  for (int i : {0, 1, 16, 33, 63, 64}) {
    const float x = i / 64.0f;
    nodes.push_back({x, x, 1.0f - x, 0.5f});
    forward_expected.push_back({log_like(x, a), log_like(x, a), log_like(1.0f - x, a), 0.5f});
    inverse_expected.push_back({log_like_inverse(x, a), log_like_inverse(x, a), log_like_inverse(1.0f - x, a), 0.5f});
  }
  expect_near(run(space, LMVN_Forward, nodes), forward_expected, 2e-6f);
  expect_near(run(space, LMVN_Inverse, nodes), inverse_expected, 2e-6f);
  // Outside [0, 1] the read clamps to the end nodes in both directions.
  const std::vector<Pixel> outside{{-0.5f, 1.5f, -0.01f, 1.0f}, {2.0f, -3.0f, 1.009f, 1.0f}};
  // Both curves map 0 to 0 and 1 to 1, so clamped reads give the same expected rows in either
  // direction.
  expect_near(run(space, LMVN_Forward, outside), {{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}}, 1e-6f);
  expect_near(run(space, LMVN_Inverse, outside), {{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}}, 1e-6f);
}

TEST_F(StreamTransformTest, LutPairRoundTripsWithinHalfFloatPrecision) {
  const auto& set = luts_.set();
  const auto space = lut_space("synthetic", set.dvr_wg_rec709_forward, set.dvr_wg_rec709_inverse);
  std::vector<Pixel> input;
  // Steps of 1/40 mostly miss the nodes at 1/64, so unlike the node test this one exercises
  // interpolation. Red rises, green falls and blue jumps about, which gives the channels different
  // values.
  for (int i = 0; i <= 40; ++i) input.push_back({i / 40.0f, (40 - i) / 40.0f, std::fmod(i * 0.37f, 1.0f), 1.0f});
  expect_near(run(space, LMVN_Forward, run(space, LMVN_Inverse, input)), input, 1.0f / 2048.0f);
}

TEST_F(StreamTransformTest, DirectionNoneNeverAppliesALut) {
  const auto& set = luts_.set();
  // Both tables are enabled, so it is the direction alone that keeps the LUT off.
  const auto space = lut_space("synthetic", set.aces_cct_forward, set.aces_cct_inverse);
  EXPECT_FALSE(stream_transform_binding(queue_, space, LMVN_None).lut_enabled);
  expect_identical(run(space, LMVN_None, probe_pixels()), probe_pixels());
}

TEST_F(StreamTransformTest, DisabledInverseLutPassesThePictureOnTheWayIn) {
  const auto& set = luts_.set();
  const auto space = lut_space("cineon_like", set.cineon_forward, LMVN_StreamSpace_LutParameters({0u, 0u, 0u}, nullptr));
  const auto in_binding = stream_transform_binding(queue_, space, LMVN_Inverse);
  EXPECT_FALSE(in_binding.lut_enabled);
  expect_identical(run(space, LMVN_Inverse, probe_pixels()), probe_pixels());
  // The switch is read per direction: the same space still binds its forward table.
  EXPECT_TRUE(stream_transform_binding(queue_, space, LMVN_Forward).lut_enabled);
  const float a = SyntheticStreamLuts::kStrength[3];
  expect_near(run(space, LMVN_Forward, {{0.5f, 0.25f, 1.0f, 1.0f}}),
              {{log_like(0.5f, a), log_like(0.25f, a), 1.0f, 1.0f}}, 2e-4f);
}

TEST_F(StreamTransformTest, ImpactMixesFromTheClampedInput) {
  const auto space = acescct_log_space();
  const auto input = probe_pixels();
  std::vector<Pixel> clamped;
  for (const auto& p : input) {
    clamped.push_back({std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f), std::clamp(p[2], 0.0f, 1.0f), p[3]});
  }
  expect_identical(run(space, LMVN_Inverse, input, 0.0f), clamped);
  const auto full = run(space, LMVN_Inverse, input, 1.0f);
  const auto half = run(space, LMVN_Inverse, input, 0.5f);
  std::vector<Pixel> mean;
  for (std::size_t i = 0; i < input.size(); ++i) {
    Pixel m;
    // Full impact encodes the unclamped input, while the other end of the mix is clamped. An input
    // of 2 encodes to 0.612 and clamps to 1, so half impact gives about 0.806.
    for (int c = 0; c < 3; ++c) m[c] = 0.5f * (clamped[i][c] + full[i][c]);
    m[3] = input[i][3];
    mean.push_back(m);
  }
  expect_near(half, mean, 1e-6f);
}

TEST_F(StreamTransformTest, PowersOfNegativeValuesAndNaNInputsNeverGiveNaN) {
  LMVN_StreamSpace space;
  space.id = "steep_gamma";
  space.transform_func.is_identity = 0;
  // Breaks below zero send negative values into the power branch.
  space.transform_func.cs_params.gamma = LMVN_GammaParameters{1u, 2.2f, -1.0f, 1.0f, 0.0f, 1.0f, -1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Pixel> input{{-0.5f, 0.25f, -0.9f, 1.0f}, {nan, 0.5f, 0.5f, 1.0f}};
  for (int direction : {LMVN_Forward, LMVN_Inverse}) {
    const auto out = run(space, direction, input);
    for (const auto& p : out) {
      for (float v : p) EXPECT_FALSE(std::isnan(v));
    }
    // A plain pow of a negative base with such an exponent is NaN. The expected result takes the
    // power of the magnitude and restores the sign: -0.5 goes to about -0.218 forward and -0.730
    // inverse.
    const float e = direction == LMVN_Forward ? 2.2f : 1.0f / 2.2f;
    EXPECT_NEAR(out[0][0], -std::pow(0.5f, e), 1e-6f);
    EXPECT_NEAR(out[0][1], std::pow(0.25f, e), 1e-6f);
  }
}

TEST_F(StreamTransformTest, CacheSharesOneLutPerQueueSpaceAndDirection) {
  const auto& set = luts_.set();
  const auto space = lut_space("shared", set.aces_cct_forward, set.aces_cct_inverse);
  namespace cache = impl::stream_lut_cache;
  const auto request = cache::make_request(space);
  const auto first = cache::get(queue_, request, LMVN_Inverse);
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_lut_size(), 65u);
  // Equality of the handles shows that the second request got the same LUT and not an equal copy.
  EXPECT_EQ(cache::get(queue_, request, LMVN_Inverse), first);
  const auto forward = cache::get(queue_, request, LMVN_Forward);
  EXPECT_NE(forward, first);
  // A direction of none, or a disabled LUT, gets the one-entry identity.
  EXPECT_EQ(cache::get(queue_, request, LMVN_None)->get_lut_size(), 1u);
  // The binding must go through the same cache, so its texture is that of the entry fetched above.
  EXPECT_EQ(stream_transform_binding(queue_, space, LMVN_Inverse).lut, first->get_texture());
}

TEST_F(StreamTransformTest, CacheKeyFollowsTheDocumentedSum) {
  LMVN_StreamSpace space;
  space.id = "rec_709_g22";
  auto h = [](std::uint64_t v) { return fnv1a_64_value(v); };
  // A made-up address gives the sum a fixed queue term. The key may use it as a number, but
  // nothing may dereference it.
  const void* queue = reinterpret_cast<const void*>(std::uintptr_t{0x1000});
  const std::uint64_t expected = 0x1000u + fnv1a_64("rec_709_g22") + 100u * h(1) +
                                 10000u * (h(0) + h(0) + h(0)) + 1000000u * h(0) + 100000000u * h(0) +
                                 1000000000u * h(0);
  EXPECT_EQ(impl::stream_lut_cache::key(queue, impl::stream_lut_cache::make_request(space), LMVN_Inverse), expected);
  auto other = space;
  other.transform_func.cs_params.gamma.base = 1.1111112f;  // 111 after truncation
  // Just the base differs, so the remaining terms cancel. It enters the key in hundredths,
  // 1.1111112 x 100 cut to 111. Unsigned arithmetic wraps, so the difference holds even if h(111)
  // is below h(0).
  EXPECT_EQ(impl::stream_lut_cache::key(queue, impl::stream_lut_cache::make_request(other), LMVN_Inverse) - expected, 10000u * (h(111) - h(0)));
}

}  // namespace
}  // namespace lumivane::test
