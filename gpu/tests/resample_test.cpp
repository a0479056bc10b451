/*
 * Checks ResampleKernel against a reference computed on the host. The parameterised test uploads a
 * generated image, runs the kernel into a destination texture, downloads the result and compares
 * it with reference::resample for the same mode. The output size comes from the destination
 * texture, so that texture is made before the kernel. The other tests each pin one property: the
 * bilinear weights, constant input, in-place use and a refused mode.
 */
#include "lumivane/gpu/resample.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "imageops_reference.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

namespace ref = reference;

struct ResampleCase {
  int mode;
  int width;
  int height;
};

// GoogleTest finds this overload through the argument's namespace and uses it to name the case
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ResampleCase& c) {
  return out << "mode " << c.mode << " to " << c.width << "x" << c.height;
}

class ResampleTest : public GpuTest, public ::testing::WithParamInterface<ResampleCase> {};

// Bilinear is the default branch, so a mode added to the list of cases without its own branch here
// would be compared with the bilinear formula.
cv::Mat expected(const cv::Mat& image, const ResampleCase& c) {
  switch (c.mode) {
    case LMVN_Bicubic: return ref::resample(image, c.width, c.height, ref::bicubic);
    case LMVN_Smooth_Bicubic: return ref::resample(image, c.width, c.height, ref::smooth_bicubic);
    case LMVN_BoxAverage: return ref::resample(image, c.width, c.height, ref::box_average);
    default: return ref::resample(image, c.width, c.height, ref::bilinear);
  }
}

TEST_P(ResampleTest, MatchesTheInterpolatorFormula) {
  const ResampleCase c = GetParam();
  const cv::Mat image = pattern(13, 21);
  TextureDesc desc;
  desc.width = static_cast<std::size_t>(c.width);
  desc.height = static_cast<std::size_t>(c.height);
  const auto destination = TextureHolder::Make(queue_, desc);
  ResampleKernel(queue_, upload(queue_, image), destination, c.mode).process();
  // max_difference returns 1e30 when size or type differ, so this bound also catches a result of
  // the wrong shape.
  EXPECT_LT(max_difference(download(destination), expected(image, c)), 2e-4);
}

// The source is 21 wide and 13 high, so the first case of each mode keeps the size. The others
// change both axes: 40x7 widens and flattens, 9x30 does the reverse, 8x8 shrinks both.
INSTANTIATE_TEST_SUITE_P(ModesAndSizes, ResampleTest,
                         ::testing::Values(ResampleCase{LMVN_Bilinear, 21, 13}, ResampleCase{LMVN_Bilinear, 40, 7},
                                           ResampleCase{LMVN_Bicubic, 21, 13}, ResampleCase{LMVN_Bicubic, 9, 30},
                                           ResampleCase{LMVN_Smooth_Bicubic, 21, 13},
                                           ResampleCase{LMVN_Smooth_Bicubic, 33, 5},
                                           ResampleCase{LMVN_BoxAverage, 21, 13},
                                           ResampleCase{LMVN_BoxAverage, 8, 8}));

using ResampleKernelTest = GpuTest;

TEST_F(ResampleKernelTest, SameSizeBilinearLeansATenthTowardsTheUpperLeft) {
  cv::Mat image(3, 3, CV_32FC4, cv::Scalar::all(0));
  image.at<cv::Vec4f>(1, 1) = cv::Vec4f(1, 1, 1, 1);
  const auto texture = upload(queue_, image);
  const auto destination = TextureHolder::Make(queue_, texture->get_desc());
  ResampleKernel(queue_, texture, destination, LMVN_Bilinear).process();
  const cv::Mat out = download(destination);
  // Each output texel takes 0.9 of itself and 0.1 of its left or upper neighbour per axis. The
  // single bright texel therefore keeps 0.9 * 0.9 = 0.81, gives 0.9 * 0.1 = 0.09 to the right and
  // below, and 0.1 * 0.1 = 0.01 diagonally.
  EXPECT_NEAR(out.at<cv::Vec4f>(1, 1)[0], 0.81f, 1e-6);
  EXPECT_NEAR(out.at<cv::Vec4f>(1, 2)[0], 0.09f, 1e-6);
  EXPECT_NEAR(out.at<cv::Vec4f>(2, 1)[0], 0.09f, 1e-6);
  EXPECT_NEAR(out.at<cv::Vec4f>(2, 2)[0], 0.01f, 1e-6);
}

TEST_F(ResampleKernelTest, ConstantStaysConstantAndBoxAlphaIsOne) {
  const cv::Mat grey(9, 11, CV_32FC4, cv::Scalar(0.3, 0.3, 0.3, 0.0));
  for (int mode : {LMVN_Bilinear, LMVN_Bicubic, LMVN_Smooth_Bicubic, LMVN_BoxAverage}) {
    TextureDesc desc;
    desc.width = 17;
    desc.height = 4;
    const auto destination = TextureHolder::Make(queue_, desc);
    ResampleKernel(queue_, upload(queue_, grey), destination, mode).process();
    const cv::Mat out = download(destination);
    // The source alpha is 0. Box averaging writes 1 regardless, while the other modes resample
    // alpha like a colour channel.
    const float alpha = mode == LMVN_BoxAverage ? 1.0f : 0.0f;
    EXPECT_LT(max_difference(out, cv::Mat(4, 17, CV_32FC4, cv::Scalar(0.3, 0.3, 0.3, alpha))), 1e-5) << mode;
  }
}

TEST_F(ResampleKernelTest, InPlaceGoesThroughACopy) {
  const cv::Mat image = pattern(10, 12);
  const auto in_place = upload(queue_, image);
  // Source and destination are one texture; reading texels already overwritten would depart from
  // the reference, which is computed from the untouched host image.
  ResampleKernel(queue_, in_place, in_place, LMVN_Bicubic).process();
  EXPECT_LT(max_difference(download(in_place), ref::resample(image, 12, 10, ref::bicubic)), 2e-4);
}

TEST_F(ResampleKernelTest, UnknownModeIsRefused) {
  EXPECT_THROW(ResampleKernel(queue_, nullptr, nullptr, 4), std::invalid_argument);
}

}  // namespace
}  // namespace lumivane::test
