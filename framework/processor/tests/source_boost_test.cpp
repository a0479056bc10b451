// Source boost and the camera profile stage against CPU versions of their formulas; camera
// profiles are written by the test as cubes of known curves.

#include "lumivane/processor/source_boost.hpp"

#include <limits>

#include "colour_reference.hpp"
#include "lumivane/processor/camera_profile.hpp"
#include "profile_fixtures.hpp"

namespace lumivane::test {
namespace {

// An S-curve scaled to pass through -1, 0 and 1 at those same inputs; a larger sg makes it steeper
// around 0. With sg = 3, an input of 0.5 gives about 0.70. The divisor is 0 at sg = 0, so callers
// must skip values near it.
float sigmoid(float x, float sg) {
  return (2.0f / (1.0f + std::exp(-x * sg)) - 1.0f) / (2.0f / (1.0f + std::exp(-sg)) - 1.0f);
}
// Undoes sigmoid for the same positive sg: with sg = 3, about 0.70 goes back to 0.5. The logarithm
// needs x * k to lie strictly between -1 and 1.
float inverse_sigmoid(float x, float sg) {
  const float k = 2.0f / (1.0f + std::exp(-sg)) - 1.0f;
  return -std::log(1.0f / ((x * k) / 2.0f + 0.5f) - 1.0f) / sg;
}

// Settings as the formula uses them; boost_state multiplies them by 100 for the State.
struct Developer {
  float gain, midtone, gain_color, color_boost;
};

// Contrast comes first, then the choice between luminance and full colour contrast, and last the
// chroma curve in YUV. Each step works on the result of the one before, so their order matters.
Rgb develop(Rgb rgb, const Developer& d) {
  const float sg = 5.0f * d.gain;
  // The level the contrast curve leaves in place, because sigmoid(0) is 0: a midtone of 0.2 puts
  // it at 0.3.
  const float base = 0.5f - d.midtone;
  const Rgb rgb0 = rgb;
  for (auto& v : rgb) {
    // A negative gain takes the inverse curve with the sign turned, so -0.8 runs it at 4. Near
    // zero the channel is left alone, as both curves would divide by 0.
    if (std::fabs(sg) >= 0.0001f) v = (sg >= 0.0f ? sigmoid(v - base, sg) : inverse_sigmoid(v - base, -sg)) + base;
  }
  // A shifted pivot can push the curve out of range: with gain 0.6 and base 0.3, an input of 1
  // gives about 1.16.
  rgb = clamp01(rgb);
  // At gain_color 0 only the luminance of the curved colour is laid over the original; at 1 the
  // curved channels are used as they are.
  rgb = mix(blend(rgb0, rgb, LMVN_Luminosity, 1.0f), rgb, d.gain_color);
  Rgb yuv = rgb2yuv(rgb);
  // With no boost this is 0.00001, below the threshold, so the chroma is not touched.
  const float cb = 5.0f * d.color_boost + 0.00001f;
  if (std::fabs(cb) >= 0.0001f) {
    for (int i = 1; i < 3; ++i) yuv[i] = cb >= 0.0f ? sigmoid(2.0f * yuv[i], cb) / 2.0f : inverse_sigmoid(yuv[i], -cb);
  }
  return yuv2rgb(yuv);
}

struct BoostCase {
  std::string name;
  float exposure;
  bool developer;
  Developer d;  // mapped values
};

class SourceBoostTest : public GpuTest, public ::testing::WithParamInterface<BoostCase> {};

// Inverse of the mapping to formula values: a gain of 0.6 is stored as a contrast of 60. The
// exposure is passed on unscaled, in stops.
State boost_state(const BoostCase& p) {
  State state;
  state.input.camera.exposure.compensation = p.exposure;
  state.input.developer.enabled = p.developer;
  state.input.developer.contrast.value = p.d.gain * 100.0f;
  state.input.developer.midtone_point.value = p.d.midtone * 100.0f;
  state.input.developer.color_contrast.value = p.d.gain_color * 100.0f;
  state.input.developer.color_boost.value = p.d.color_boost * 100.0f;
  return state;
}

TEST_P(SourceBoostTest, DevelopsThenAppliesTheExposureAndClamps) {
  const auto& p = GetParam();
  SourceBoost kernel(queue_, boost_state(p), nullptr, nullptr);
  auto input = probe_pixels();
  input.resize(6);  // the developer's inverse curves are defined over the unit range
  // In range and half transparent, to show that alpha passes through unchanged.
  input.push_back({0.3f, 0.6f, 0.2f, 0.5f});
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    Rgb rgb = p.developer ? develop(rgb_of(c), p.d) : rgb_of(c);
    // Exposure follows the developer and the clamp comes last: at plus one stop 0.3 becomes 0.6,
    // while 0.6 reaches 1.2 and is cut to 1.
    for (auto& v : rgb) v = clamp01(v * std::exp2(p.exposure));
    expected.push_back(with_alpha(rgb, c[3]));
  }
  expect_near(run_row(kernel, queue_, input), expected, 5e-5f);
}

// The first case carries strong developer settings with the switch off, so it fails if they are
// applied regardless.
INSTANTIATE_TEST_SUITE_P(
    Settings, SourceBoostTest,
    ::testing::Values(BoostCase{"DeveloperOffClampsOnly", 0.0f, false, {0.6f, 0.2f, 1.0f, 0.5f}},
                      BoostCase{"PlusOneStopDoubles", 1.0f, false, {}}, BoostCase{"MinusTwoStops", -2.0f, false, {}},
                      BoostCase{"NeutralDeveloperOnlyRoundsThroughYuv", 0.0f, true, {0.0f, 0.0f, 1.0f, 0.0f}},
                      BoostCase{"ContrastCurveOnEveryChannel", 0.0f, true, {0.6f, 0.0f, 1.0f, 0.0f}},
                      BoostCase{"ContrastOnLuminanceOnly", 0.0f, true, {0.6f, 0.2f, 0.0f, 0.0f}},
                      BoostCase{"NegativeContrastFlattens", 0.0f, true, {-0.8f, -0.1f, 0.5f, 0.0f}},
                      BoostCase{"ChromaBoost", 0.5f, true, {0.3f, 0.0f, 1.0f, 0.7f}},
                      BoostCase{"ChromaReduced", 0.0f, true, {0.0f, 0.0f, 1.0f, -0.6f}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SourceBoostTest, FarOutInputsStayNumbers) {
  // Negative gain and boost select the inverse curves, whose logarithm has no real result for
  // inputs such as 90.
  BoostCase p{"", 0.0f, true, {-1.0f, 0.5f, 1.0f, -1.0f}};
  SourceBoost kernel(queue_, boost_state(p), nullptr, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto out = run_row(kernel, queue_, {{-40.0f, 3.0f, 90.0f, 1.0f}, {nan, 0.5f, -0.5f, 1.0f}});
  expect_no_nan(out);
  for (const auto& px : out)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(px[c] >= 0.0f && px[c] <= 1.0f);
}

// ---- Camera profile --------------------------------------------------------------------------

class CameraProfileTest : public GpuTest {
 protected:
  // Both tests write a gamma.clut with different curves, so an entry left in the shared cache must
  // not reach the next test.
  void TearDown() override {
    camera_profile_cache().clear();
    GpuTest::TearDown();
  }
  // Owns the temporary folder, so the files stay readable for as long as the test may load them.
  ProfileFolder profiles_;
};

TEST_F(CameraProfileTest, MapsEveryPixelThroughTheProfileCubeAtNodeCentres) {
  const Curve gamma = [](float v) { return std::pow(v, 2.2f); };
  State state;
  state.input.camera.profile = profiles_.write("gamma.clut", {gamma});
  CameraProfileKernel kernel(queue_, state, nullptr, nullptr);
  // Stops here on a failed load, since a kernel without a profile copies its source and the later
  // mismatches would mislead.
  ASSERT_TRUE(kernel.get_profile());
  auto input = probe_pixels();
  input.push_back({1.0f / 15.0f, 7.0f / 15.0f, 14.0f / 15.0f, 0.5f});  // on nodes: the curve itself
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    expected.push_back({cube_value(gamma, 16, c[0]), cube_value(gamma, 16, c[1]), cube_value(gamma, 16, c[2]), c[3]});
  }
  const auto out = run_row(kernel, queue_, input);
  expect_near(out, expected, 2e-4f);
  // Between nodes the cube follows straight lines, but 7/15 is node 7 of 16, where the true curve
  // value, about 0.187, must come out.
  EXPECT_NEAR(out.back()[1], std::pow(7.0f / 15.0f, 2.2f), 1e-4f);
}

TEST_F(CameraProfileTest, WithoutAProfileTheStageCopiesItsSource) {
  State state;
  state.input.camera.profile = profiles_.write("gamma.clut", {[](float v) { return v * v; }});
  // Changed after writing: the folder and the is_exist flag still look right, but no such file is
  // there.
  state.input.camera.profile.local_path = "missing.clut";
  CameraProfileKernel missing(queue_, state, nullptr, nullptr);
  EXPECT_FALSE(missing.get_profile());
  const auto input = probe_pixels();
  expect_identical(run_row(missing, queue_, input), input);

  // The same kernel object goes on to receive States below, first with the missing file and then
  // with the real one, so a failed load must not block a later one.
  CameraProfileKernel none(queue_, State{}, nullptr, nullptr);
  expect_identical(run_row(none, queue_, input), input);

  // A later State that names a profile brings it in.
  none.set_state(state);
  EXPECT_FALSE(none.get_profile());
  state.input.camera.profile.local_path = "gamma.clut";
  none.set_state(state);
  EXPECT_TRUE(none.get_profile());
}

}  // namespace
}  // namespace lumivane::test
