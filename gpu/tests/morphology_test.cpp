/*
 * Runs the dilate, erode and chroma-averaging kernels on small textures and compares the
 * downloaded results with ones computed on the CPU. OpenCV supplies the expected values where
 * source and destination have the same size; the resized case and the Lab average are worked out
 * here as a row pass followed by a column pass. Dilation and erosion are compared exactly, which
 * works because the inputs survive half-float storage, whereas the Lab average needs a tolerance.
 */
#include "lumivane/gpu/morphology.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <opencv2/imgproc.hpp>

#include "imageops_reference.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

// Values on a 1/64 grid, exact in the half-float line texture.
cv::Mat grid_image(int rows, int cols) {
  cv::Mat image(rows, cols, CV_32FC4);
  cv::RNG rng(7);
  // uniform excludes its upper bound, so values run from -8/64 = -0.125 to 71/64 = 1.109375. Going
  // past 0 and 1 matters, because the kernels' starting values then show in the results.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < 4; ++c) image.at<cv::Vec4f>(y, x)[c] = static_cast<float>(rng.uniform(-8, 72)) / 64.0f;
  return image;
}

// The size is a reach to either side of the centre, not a width: size 2 covers 5 texels.
struct MorphCase {
  bool dilate;
  int size;
  std::size_t passes;
};

// GoogleTest prints the parameter with this when a case fails.
std::ostream& operator<<(std::ostream& out, const MorphCase& c) {
  return out << (c.dilate ? "dilate" : "erode") << " size " << c.size << " passes " << c.passes;
}

class MorphologyTest : public GpuTest, public ::testing::WithParamInterface<MorphCase> {};

TEST_P(MorphologyTest, MatchesOpenCvWithASquareElement) {
  const MorphCase c = GetParam();
  const cv::Mat image = grid_image(19, 27);
  // 5 lies outside the source's range, so a texel the kernel did not write shows up as a mismatch.
  const auto destination = upload(queue_, cv::Mat(19, 27, CV_32FC4, cv::Scalar::all(5)));
  if (c.dilate) {
    DilateKernel(queue_, upload(queue_, image), destination, c.size, c.passes).process();
  } else {
    ErodeKernel(queue_, upload(queue_, image), destination, c.size, c.passes).process();
  }
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * c.size + 1, 2 * c.size + 1));
  cv::Mat expected;
  if (c.dilate) {
    cv::dilate(image, expected, element, cv::Point(-1, -1), static_cast<int>(c.passes), cv::BORDER_REPLICATE);
    // Clamping once after the last pass gives the same result as starting each pass at 0, since
    // the order in which maxima are taken does not matter.
    cv::max(expected, 0.0, expected);  // the maximum starts at 0
  } else {
    cv::erode(image, expected, element, cv::Point(-1, -1), static_cast<int>(c.passes), cv::BORDER_REPLICATE);
    cv::min(expected, 1.0, expected);  // the minimum starts at 1
  }
  const cv::Mat got = download(destination);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 27; ++x)
      if (got.at<cv::Vec4f>(y, x) != expected.at<cv::Vec4f>(y, x)) {
        ADD_FAILURE() << x << "," << y << " got " << got.at<cv::Vec4f>(y, x) << " want " << expected.at<cv::Vec4f>(y, x);
        // Stops at the first mismatch, so that a broken kernel does not report up to 19 * 27 = 513
        // texels.
        return;
      }
}

INSTANTIATE_TEST_SUITE_P(SizesAndPasses, MorphologyTest,
                         ::testing::Values(MorphCase{true, 1, 1}, MorphCase{true, 2, 2}, MorphCase{true, 4, 1},
                                           MorphCase{false, 1, 1}, MorphCase{false, 3, 2}));

using MorphKernelTest = GpuTest;

// With 0 passes the destination must keep its old contents. With the same texture as source and
// destination, the result must equal that of separate textures, so no pass may read texels it has
// already overwritten.
TEST_F(MorphKernelTest, NoPassesLeaveTheDestinationAndInPlaceWorks) {
  const cv::Mat image = grid_image(10, 10);
  const cv::Mat stale(10, 10, CV_32FC4, cv::Scalar::all(0.5));
  const auto destination = upload(queue_, stale);
  DilateKernel(queue_, upload(queue_, image), destination, 2, 0).process();
  EXPECT_EQ(max_difference(download(destination), stale), 0.0);

  const auto in_place = upload(queue_, image);
  DilateKernel(queue_, in_place, in_place, 1, 2).process();
  const auto out = upload(queue_, stale);
  DilateKernel(queue_, upload(queue_, image), out, 1, 2).process();
  EXPECT_EQ(max_difference(download(in_place), download(out)), 0.0);
}

TEST_F(MorphKernelTest, SmallerDestinationTakesItsCentresFromTheSource) {
  const cv::Mat image = grid_image(20, 30);
  const int w = 11, h = 8;
  const auto destination = upload(queue_, cv::Mat(h, w, CV_32FC4, cv::Scalar::all(5)));
  DilateKernel(queue_, upload(queue_, image), destination, 1, 1).process();
  // Row pass from the source at the mapped centres, then a column pass over the row result.
  const auto centre = [](int i, int written, int source) {
    // Truncates to a source texel and caps it at the last one. For 11 columns from 30, column 5
    // maps to 15, while column 10 gives 30 and is capped to 29. The written size must be above 1,
    // or the division is by zero.
    return std::min(static_cast<int>(static_cast<float>(i) / static_cast<float>(written - 1) * source), source - 1);
  };
  cv::Mat rows(h, w, CV_32FC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      cv::Vec4f m(0, 0, 0, 0);
      for (int j = -1; j <= 1; ++j) {
        // The offset counts source texels: column 5 reads 14, 15 and 16. Column 0 asks for -1 and
        // column 10 for 30, so the result depends on how texel treats coordinates outside the
        // image.
        const cv::Vec4f v = reference::texel(image, centre(x, w, 30) + j, centre(y, h, 20));
        for (int c = 0; c < 4; ++c) m[c] = std::max(m[c], v[c]);
      }
      rows.at<cv::Vec4f>(y, x) = m;
    }
  cv::Mat expected(h, w, CV_32FC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      cv::Vec4f m(0, 0, 0, 0);
      for (int j = -1; j <= 1; ++j) {
        // Here the offset counts destination rows, as the row result is already reduced. Row 3
        // combines rows 2 to 4, which came from source rows 5, 8 and 11, so the order of the two
        // passes affects the result.
        const cv::Vec4f v = reference::texel(rows, x, y + j);
        for (int c = 0; c < 4; ++c) m[c] = std::max(m[c], v[c]);
      }
      expected.at<cv::Vec4f>(y, x) = m;
    }
  EXPECT_EQ(max_difference(download(destination), expected), 0.0);
}

// Undoes the sRGB curve, goes to XYZ on a scale of 0 to 100, then to Lab. White (1, 1, 1) has y =
// 100, so fy = 1 and the lightness is 116 - 16 = 100.
cv::Vec3f to_lab(cv::Vec3f c) {
  const auto lin = [](float v) { return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f; };
  const float r = lin(c[0]), g = lin(c[1]), b = lin(c[2]);
  const float x = 41.24f * r + 35.76f * g + 18.05f * b, y = 21.26f * r + 71.52f * g + 7.22f * b,
              z = 1.93f * r + 11.92f * g + 95.05f * b;
  const auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
  const float fx = f(x / 95.047f), fy = f(y / 100.0f), fz = f(z / 108.883f);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Inverse of to_lab, except that XYZ is scaled to 0 to 1 here and the final colour is clamped, so
// a Lab value outside the RGB range does not survive a round trip.
cv::Vec3f from_lab(cv::Vec3f lab) {
  const float fy = (lab[0] + 16) / 116, fx = lab[1] / 500 + fy, fz = fy - lab[2] / 200;
  const auto f = [](float v) { return v * v * v > 0.008856f ? v * v * v : (v - 16.0f / 116.0f) / 7.787f; };
  const float x = f(fx) * 95.047f / 100, y = f(fy), z = f(fz) * 108.883f / 100;
  const float r = 3.2406f * x - 1.5372f * y - 0.4986f * z, g = -0.9689f * x + 1.8758f * y + 0.0415f * z,
              b = 0.0557f * x - 0.2040f * y + 1.0570f * z;
  const auto gamma = [](float v) {
    // Negative linear values take the straight branch, so pow does not see them, and are then
    // clamped to 0.
    return std::clamp(v > 0.0031308f ? 1.055f * std::pow(v, 1 / 2.4f) - 0.055f : 12.92f * v, 0.0f, 1.0f);
  };
  return {gamma(r), gamma(g), gamma(b)};
}

TEST_F(MorphKernelTest, SaturationAverageKeepsLightnessAndAveragesChroma) {
  cv::Mat image(7, 7, CV_32FC4, cv::Scalar(0.5, 0.5, 0.5, 0.75));
  image.at<cv::Vec4f>(3, 3) = cv::Vec4f(0.9f, 0.1f, 0.1f, 0.75f);
  const auto destination = TextureHolder::Make(queue_, upload(queue_, image)->get_desc());
  SaturationAverage(queue_, upload(queue_, image), destination, 1, 1).process();
  const cv::Mat out = download(destination);

  // Row pass into a half-float line, then the column pass, as the formula runs them.
  cv::Mat row(7, 7, CV_32FC4);
  // Lightness and alpha come from the centre texel; the two chroma components are the mean of
  // three texels along (dx, dy). The summed lightness in chroma[0] is not used.
  const auto average = [&](const cv::Mat& from, int x, int y, int dx, int dy) {
    cv::Vec3f chroma(0, 0, 0);
    for (int j = -1; j <= 1; ++j) {
      const cv::Vec4f n = reference::texel(from, x + j * dx, y + j * dy);
      chroma += to_lab({n[0], n[1], n[2]});
    }
    const cv::Vec4f c = from.at<cv::Vec4f>(y, x);
    const cv::Vec3f lab = to_lab({c[0], c[1], c[2]});
    const cv::Vec3f rgb = from_lab({lab[0], chroma[1] / 3, chroma[2] / 3});
    return cv::Vec4f(rgb[0], rgb[1], rgb[2], c[3]);
  };
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) row.at<cv::Vec4f>(y, x) = average(image, x, y, 1, 0);
  // The round trip through 16-bit floats gives the column pass the same precision loss as the
  // kernel's intermediate line.
  cv::Mat half;
  row.convertTo(half, CV_16FC4);
  half.convertTo(row, CV_32FC4);
  cv::Mat expected(7, 7, CV_32FC4);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) expected.at<cv::Vec4f>(y, x) = average(row, x, y, 0, 1);
  // pow and cube roots may round differently on the device, so an exact match cannot be expected.
  EXPECT_LT(max_difference(out, expected), 2e-3);

  // Grey stays grey; the red texel keeps its lightness and loses most of its chroma.
  EXPECT_NEAR(out.at<cv::Vec4f>(0, 0)[0], 0.5f, 2e-3);
  const cv::Vec4f centre = out.at<cv::Vec4f>(3, 3);
  EXPECT_NEAR(to_lab({centre[0], centre[1], centre[2]})[0], to_lab({0.9f, 0.1f, 0.1f})[0], 0.5);
  // Both passes average the one red texel with two grey ones, leaving about 1/3 * 1/3 = 1/9 of its
  // chroma, well under the quarter allowed.
  EXPECT_LT(std::abs(to_lab({centre[0], centre[1], centre[2]})[1]), to_lab({0.9f, 0.1f, 0.1f})[1] / 4);
}

}  // namespace
}  // namespace lumivane::test
