/*
 * Checks the Gaussian blur at two levels: the weights it generates for a radius, and the pictures
 * it produces on the GPU. The picture tests take their weights from gaussian_weights, the function
 * tested first, and work out the expected result on the CPU with OpenCV or by hand. This pins down
 * edge handling, the treatment of channels with radius 0 and the reduced scale for large radii,
 * but a wrong weight shape would pass the comparisons.
 */
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/unary_kernel.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <opencv2/imgproc.hpp>

#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

// The expected tap count and working scale for one radius. No taps at all stands for a channel
// that is not blurred.
struct WeightCase {
  float radius;
  std::size_t taps;
  float scale;
};

// GoogleTest prints parameters through this operator, so a failing case shows its radius.
std::ostream& operator<<(std::ostream& out, const WeightCase& c) { return out << "radius " << c.radius; }

class GaussianWeights : public ::testing::TestWithParam<WeightCase> {};

TEST_P(GaussianWeights, LengthAndScaleFollowTheRadius) {
  const WeightCase c = GetParam();
  std::vector<float> w;
  const float scale = GaussianBlur::gaussian_weights(0, w, GaussianBlurOptions{{c.radius, 0, 0, 0}, 0.001f});
  EXPECT_EQ(w.size(), c.taps);
  EXPECT_FLOAT_EQ(scale, c.scale);
}

// Radius 40 gets fewer taps than 17 because its scale is 0.25: at a quarter of the size it acts as
// a radius of 40 x 0.25 = 10.
INSTANTIATE_TEST_SUITE_P(Radii, GaussianWeights,
                         ::testing::Values(WeightCase{0.0f, 0, 1.0f}, WeightCase{2.0f, 7, 1.0f},
                                           WeightCase{17.0f, 39, 1.0f}, WeightCase{40.0f, 23, 0.25f}));

TEST(GaussianWeightsData, OtherUserDataIsRefused) {
  std::vector<float> w;
  // Absent user data is accepted and means full scale, while data of another type, here an int,
  // throws.
  EXPECT_EQ(GaussianBlur::gaussian_weights(0, w, std::nullopt), 1.0f);
  EXPECT_THROW(GaussianBlur::gaussian_weights(0, w, std::any(3)), std::bad_any_cast);
}

using GaussianBlurTest = GpuTest;

// Edge modes with an OpenCV border of the same meaning.
struct EdgeCase {
  LMVN_EdgeMode mode;
  int border;
};

TEST_F(GaussianBlurTest, MatchesSeparableFilterWithTheSameWeights) {
  cv::Mat image(31, 45, CV_32FC4);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(1));
  const float radius = 5.0f;
  std::vector<float> w;
  GaussianBlur::gaussian_weights(0, w, GaussianBlurOptions{{radius, 0, 0, 0}, 0.001f});
  // This matrix points into w without copying, so w must stay alive and unresized while the kernel
  // is in use.
  const cv::Mat kernel(1, static_cast<int>(w.size()), CV_32F, w.data());

  for (const EdgeCase& c : {EdgeCase{LMVN_ADDRESS_CLAMP, cv::BORDER_REPLICATE},
                            EdgeCase{LMVN_ADDRESS_BORDER, cv::BORDER_CONSTANT}}) {
    // The destination starts with stale values: the unblurred alpha must come from the source.
    const auto destination = upload(queue_, cv::Mat(31, 45, CV_32FC4, cv::Scalar::all(9)));
    GaussianBlur(queue_, upload(queue_, image), destination, radius, {}, c.mode).process();
    cv::Mat expected;
    cv::sepFilter2D(image, expected, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, c.border);
    std::vector<cv::Mat> planes;
    cv::split(expected, planes);
    std::vector<cv::Mat> source_planes;
    cv::split(image, source_planes);
    // The filter blurred all four planes, but the GPU blur leaves alpha alone, so the expected
    // alpha is put back from the source.
    planes[3] = source_planes[3];
    cv::merge(planes, expected);
    EXPECT_LT(max_difference(download(destination), expected), 1e-5) << c.mode;
  }
}

TEST_F(GaussianBlurTest, WrapReflectsLowAndRepeatsHighBorder) {
  // One bright texel at each end of a single row: with wrap they stay inside the line.
  cv::Mat image(1, 12, CV_32FC4, cv::Scalar::all(0));
  // Only x = 0 is lit, so an output texel is the sum of the weights whose taps land on 0.
  image.at<cv::Vec4f>(0, 0) = cv::Vec4f(1, 1, 1, 1);
  std::vector<float> w;
  GaussianBlur::gaussian_weights(0, w, GaussianBlurOptions{{2.0f, 0, 0, 0}, 0.001f});
  const int half = static_cast<int>(w.size()) / 2;
  TextureDesc desc;
  desc.width = 12;
  desc.height = 2;
  cv::Mat two_rows;
  cv::vconcat(image, image, two_rows);
  const auto destination = TextureHolder::Make(queue_, desc);
  GaussianBlur(queue_, upload(queue_, two_rows), destination, {2.0f, 0, 0, 0}, {}, LMVN_ADDRESS_WRAP).process();
  const cv::Mat out = download(destination);
  // Horizontal taps at x + k - half map -p for p < 0; the vertical pass over two equal rows keeps
  // the row when its taps wrap inside the column.
  std::vector<float> row(12, 0.0f);
  for (int x = 0; x < 12; ++x)
    for (int k = 0; k < static_cast<int>(w.size()); ++k) {
      // Radius 2 gives 7 taps and half = 3. For x = 2, k = 0 the position -1 maps to 1, while 12
      // maps to 11 on the high side. Neither rule reaches 0 here, so x = 3 gets w[0] and texels
      // from x = 4 on stay dark.
      int p = x + k - half;
      if (p < 0) p = -p;
      else if (p >= 12) p = 23 - p;
      if (p == 0) row[static_cast<std::size_t>(x)] += w[static_cast<std::size_t>(k)];
    }
  std::vector<float> column_sum(1, 0.0f);
  for (int k = 0; k < static_cast<int>(w.size()); ++k) {
    // With two rows, positions -3 to 3 map to 3, 2, 1, 0, 1, 1, 0. The first two still lie outside
    // and are dropped, so the sum covers w[2] to w[6].
    int p = k - half;  // y = 0
    if (p < 0) p = -p;
    else if (p >= 2) p = 3 - p;
    if (p >= 0 && p < 2) column_sum[0] += w[static_cast<std::size_t>(k)];
  }
  // Both rows are equal, so the vertical pass only multiplies the row by column_sum. Channel 0 is
  // the one with a radius.
  for (int x = 0; x < 12; ++x) EXPECT_NEAR(out.at<cv::Vec4f>(0, x)[0], row[x] * column_sum[0], 1e-5) << x;
}

TEST_F(GaussianBlurTest, ZeroRadiiCopyTheSource) {
  const cv::Mat image = pattern(8, 9);
  // Filled with 3 so that a blur that skips the launch for zero radii would be noticed.
  const auto destination = upload(queue_, cv::Mat(8, 9, CV_32FC4, cv::Scalar::all(3)));
  GaussianBlur(queue_, upload(queue_, image), destination, {0, 0, 0, 0}).process();
  EXPECT_EQ(max_difference(download(destination), image), 0.0);
}

TEST_F(GaussianBlurTest, LargeRadiusRunsAtAQuarterAndStaysConstant) {
  // A flat picture must survive shrinking to 16 x 24, blurring and enlarging, which fails if the
  // weights do not sum to 1.
  const cv::Mat grey(64, 96, CV_32FC4, cv::Scalar(0.2, 0.4, 0.6, 1.0));
  const auto destination = TextureHolder::Make(queue_, upload(queue_, grey)->get_desc());
  GaussianBlur blur(queue_, upload(queue_, grey), destination, 40.0f);
  blur.process();
  EXPECT_LT(max_difference(download(destination), grey), 1e-4);
  // Changing the radii must keep the accuracy chosen at construction, and the user data must still
  // hold GaussianBlurOptions or the cast throws.
  blur.set_radius({1, 2, 3, 4});
  EXPECT_FLOAT_EQ(std::any_cast<GaussianBlurOptions>(*blur.get_options().user_data).accuracy, 0.001f);
}

}  // namespace
}  // namespace lumivane::test
