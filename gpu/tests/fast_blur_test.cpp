/*
 * Checks the blur's weights, its choice of working scale and its pixels. The expected picture
 * comes from a plain CPU version that uses the weights and offsets of the blur object itself, so
 * the picture tests judge the convolution, while the weights have tests of their own. A kernel
 * that does the same passes on textures serves as a second opinion. Radii that run scaled down are
 * checked by properties instead: in place equals out of place, and a constant image survives.
 */
#include "lumivane/gpu/fast_blur.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <numeric>

#include "imageops_reference.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

namespace ref = reference;

// One folded pass as defined: each weight reads a bilinear sample on both sides of the centre,
// and a sample leaving the image falls back onto the centre.
cv::Mat folded_pass(const cv::Mat& input, const std::vector<float>& weights, const std::vector<float>& offsets,
                    bool horizontal) {
  cv::Mat out(input.size(), CV_32FC4);
  for (int y = 0; y < input.rows; ++y)
    for (int x = 0; x < input.cols; ++x) {
      ref::Color sum(0, 0, 0, 0);
      for (std::size_t i = 0; i < weights.size(); ++i) {
        const float ox = horizontal ? offsets[i] : 0.0f, oy = horizontal ? 0.0f : offsets[i];
        float ax = x + ox, ay = y + oy, bx = x - ox, by = y - oy;
        // Each side falls back on its own: with x = 1 and an offset of 1.4 the right sample stays
        // at 2.4, while the left one, at -0.4, becomes the centre. Along the axis not blurred the
        // offset is 0, so nothing changes there.
        if (ax < 0 || ax > input.cols - 1) ax = x;
        if (ay < 0 || ay > input.rows - 1) ay = y;
        if (bx < 0 || bx > input.cols - 1) bx = x;
        if (by < 0 || by > input.rows - 1) by = y;
        sum += (ref::bilinear(input, ax, ay) + ref::bilinear(input, bx, by)) * weights[i];
      }
      out.at<ref::Color>(y, x) = sum;
    }
  return out;
}

TEST(BlurWeights, GaussianIsNormalisedAndCentred) {
  std::vector<float> w;
  make_gaussian_weights(w, 9, 2.0f);
  ASSERT_EQ(w.size(), 9u);
  EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-6);
  EXPECT_EQ(std::max_element(w.begin(), w.end()) - w.begin(), 4);
  EXPECT_FLOAT_EQ(w[3], w[5]);
}

TEST(BlurWeights, SplineSpansItsParityRule) {
  std::vector<float> w;
  make_bspline_weights(0.0f, w);
  EXPECT_EQ(w, std::vector<float>{1.0f});
  // s = 11: a = 17, c = 17, a2 = 9 (odd), b = 4, m = 13.
  make_bspline_weights(11.0f, w);
  // Thirteen taps on each side and the centre make 27, with the centre at index 13.
  ASSERT_EQ(w.size(), 27u);
  EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(w[0], w[26]);
  EXPECT_EQ(std::max_element(w.begin(), w.end()) - w.begin(), 13);
}

using FastBlurTest = GpuTest;

TEST_F(FastBlurTest, LargeRadiiRunScaledDown) {
  FastBlur blur(queue_, nullptr, nullptr, 24.0f);
  EXPECT_EQ(blur.get_options().scale, 1.0f);
  // 67 taps are a centre and 33 on each side. The halved centre and one side make 34 entries, and
  // bilinear reads take them in pairs, which leaves 17.
  EXPECT_EQ(blur.get_options().samples, 17);  // 67 taps folded and paired
  blur.set_radius(25.0f);
  EXPECT_EQ(blur.get_options().scale, 2.0f);
  blur.set_radius(100.0f);
  EXPECT_EQ(blur.get_options().scale, 8.0f);
  // Going back to a small radius must restore the full size: the scale follows from the radius
  // given now, not from the one before.
  blur.set_radius(10.0f);
  EXPECT_EQ(blur.get_options().scale, 1.0f);
  // The weights of both sides and the halved centre add up to the normalised kernel.
  const auto& w = blur.get_weights();
  EXPECT_NEAR(2.0f * std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-5);
}

struct BlurCase {
  float radius;
  int mode;
  int cols;
  int rows;
};

// GoogleTest prints a parameter with this operator; without it a failing case would show up as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const BlurCase& c) {
  return out << "radius " << c.radius << " mode " << c.mode << " on " << c.cols << "x" << c.rows;
}

class FastBlurFormula : public GpuTest, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(FastBlurFormula, MatchesTwoFoldedPasses) {
  const BlurCase c = GetParam();
  cv::Mat image(c.rows, c.cols, CV_32FC4);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(1));
  // The 7 lies far outside the image's range of 0 to 1, so a pixel the blur left unwritten would
  // fail the comparison.
  const auto destination = upload(queue_, cv::Mat(c.rows, c.cols, CV_32FC4, cv::Scalar::all(7)));
  FastBlur blur(queue_, upload(queue_, image), destination, c.radius, c.mode);
  blur.process();
  const auto& w = blur.get_weights();
  const auto& o = blur.get_offsets();
  const cv::Mat expected = folded_pass(folded_pass(image, w, o, true), w, o, false);
  EXPECT_LT(max_difference(download(destination), expected), 2e-5);
}

// Lines shorter and longer than the taps' reach, on both axes, in both modes.
INSTANTIATE_TEST_SUITE_P(RadiiModesSizes, FastBlurFormula,
                         ::testing::Values(BlurCase{3.0f, 0, 37, 23}, BlurCase{12.0f, 0, 101, 9},
                                           BlurCase{12.0f, 0, 9, 101}, BlurCase{24.0f, 0, 150, 80},
                                           BlurCase{2.0f, 1, 40, 30}, BlurCase{10.0f, 1, 120, 70}));

TEST_F(FastBlurTest, AgreesWithTheTexturePassKernel) {
  cv::Mat image(48, 64, CV_32FC4);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(1));
  const auto source = upload(queue_, image);
  FastBlur blur(queue_, nullptr, nullptr, 9.0f);
  const auto line = TextureHolder::Make(queue_, source->get_desc());
  const auto direct = TextureHolder::Make(queue_, source->get_desc());
  const auto& options = blur.get_options();
  // The order matters: the first round fills line along x, and the second reads it along y.
  for (const auto& [from, to, axis] : {std::tuple{source, line, gpu::Float2{{1, 0}}},
                                       std::tuple{line, direct, gpu::Float2{{0, 1}}}}) {
    Function(queue_, kConvolve2LineSignature.name).execute([&](CommandEncoder& e) {
      gpu::bind(e, kConvolve2LineSignature,
                {{"input", from},
                 {"output", to},
                 {"weights", options.weights},
                 {"offsets", options.offsets},
                 {"samples", static_cast<std::int32_t>(options.samples)},
                 {"direction", axis}});
      return CommandEncoder::Size{64, 48, 1};
    });
  }
  const auto fast = TextureHolder::Make(queue_, source->get_desc());
  blur.process(source, fast);
  EXPECT_LT(max_difference(download(fast), download(direct)), 2e-5);
}

TEST_F(FastBlurTest, RadiusZeroCopiesAndInPlaceEqualsOutOfPlace) {
  const cv::Mat image = pattern(20, 30);
  const auto copy = upload(queue_, cv::Mat(20, 30, CV_32FC4, cv::Scalar::all(0)));
  FastBlur(queue_, upload(queue_, image), copy, 0.0f).process();
  EXPECT_EQ(max_difference(download(copy), image), 0.0);

  // 6 runs at full size and 40 scaled down, being above 24. In place the source is lost once the
  // result is written, so an exact match shows that no pass read pixels already overwritten.
  for (float radius : {6.0f, 40.0f}) {
    const auto out = upload(queue_, cv::Mat(20, 30, CV_32FC4, cv::Scalar::all(0)));
    FastBlur(queue_, upload(queue_, image), out, radius).process();
    const auto in_place = upload(queue_, image);
    FastBlur(queue_, in_place, in_place, radius).process();
    EXPECT_EQ(max_difference(download(in_place), download(out)), 0.0) << radius;
  }
}

TEST_F(FastBlurTest, ScaledBlurKeepsAConstantImage) {
  // The colour channels differ, so a mix-up between them would show as well.
  const cv::Mat grey(90, 130, CV_32FC4, cv::Scalar(0.5, 0.25, 0.75, 1.0));
  const auto out = upload(queue_, cv::Mat(90, 130, CV_32FC4, cv::Scalar::all(0)));
  FastBlur(queue_, upload(queue_, grey), out, 60.0f).process();
  EXPECT_LT(max_difference(download(out), grey), 1e-3);  // half-float small texture
}

}  // namespace
}  // namespace lumivane::test
