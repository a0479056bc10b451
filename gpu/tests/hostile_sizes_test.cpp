// Radii and neighbourhood sizes no caller should pass, passed to the library directly: every
// operation finishes (ctest's time-out fails a hang) with a picture free of NaN, and a size
// beyond the picture gives what the picture's own size gives.
#include <gtest/gtest.h>

#include <any>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/edges.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/morphology.hpp"
#include "lumivane/gpu/unary_kernel.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kHostileFloats[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e9f};
const int kHostileSizes[] = {INT_MAX, INT_MIN, 1000000000, -5};

constexpr int kRows = 9;
constexpr int kCols = 12;

class HostileSizes : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    image_ = pattern(kRows, kCols);
    source_ = upload(queue_, image_);
  }
  std::shared_ptr<TextureHolder> destination() {
    return upload(queue_, cv::Mat(kRows, kCols, CV_32FC4, cv::Scalar::all(0)));
  }
  static bool finite(const cv::Mat& image) { return cv::checkRange(image); }

  cv::Mat image_;
  std::shared_ptr<TextureHolder> source_;
};

/// The taps the two blurs build for a radius.
std::pair<std::vector<float>, std::vector<float>> taps_for(float radius) {
  std::pair<std::vector<float>, std::vector<float>> taps;
  make_bspline_weights(radius, taps.first);
  GaussianBlur::gaussian_weights(0, taps.second, std::any(GaussianBlurOptions{{radius, radius, radius, radius}}));
  return taps;
}

TEST_F(HostileSizes, BlursAndEdgesTakeAnyRadius) {
  // The radius bound at its edge, on the taps alone and first: a radius past the bound blurs as
  // the bound does, one below it does not. Without the bound the test stops here, before the
  // hostile radii below ask for gigabytes of taps.
  const auto at_bound = taps_for(kMaxBlurRadius);
  const struct {
    float radius;
    bool as_the_bound;
  } edges[] = {{kMaxBlurRadius - 64.0f, false},
               {std::nextafter(kMaxBlurRadius, kInf), true},
               {kMaxBlurRadius + 1.0f, true},
               {1e9f, true},
               {kInf, true}};
  for (const auto& edge : edges) {
    SCOPED_TRACE(edge.radius);
    ASSERT_EQ(taps_for(edge.radius) == at_bound, edge.as_the_bound);
  }

  for (const float value : kHostileFloats) {
    SCOPED_TRACE(value);
    for (int mode : {0, 1}) {
      const auto out = destination();
      FastBlur(queue_, source_, out, value, mode).process();
      EXPECT_TRUE(finite(download(out))) << "fast blur mode " << mode;
    }
    const auto gaussian = destination();
    GaussianBlur(queue_, source_, gaussian, {value, value, value, value}, {}, LMVN_ADDRESS_CLAMP, 0.001f).process();
    EXPECT_TRUE(finite(download(gaussian)));
    const auto cut_off = destination();
    GaussianBlur(queue_, source_, cut_off, 5.0f, {}, LMVN_ADDRESS_CLAMP, value).process();
    EXPECT_TRUE(finite(download(cut_off)));

    const auto edges = destination();
    EdgesDetector(queue_, EdgesDetector::Options{value, value, value, 1.0f}, source_, edges).process();
    EXPECT_TRUE(finite(download(edges)));

    std::vector<float> spline;
    make_bspline_weights(value, spline);
    EXPECT_LE(spline.size(), 1u + 3u * static_cast<std::size_t>(kMaxBlurRadius));
  }
}

TEST_F(HostileSizes, NeighbourhoodsBeyondThePictureAreThePicturesOwn) {
  const auto run = [&](auto make, int size, const std::shared_ptr<TextureHolder>& out) {
    make(size, out).process();
    return download(out);
  };
  const auto dilate = [&](int size, const std::shared_ptr<TextureHolder>& out) {
    return DilateKernel(queue_, source_, out, size, 1);
  };
  const auto erode = [&](int size, const std::shared_ptr<TextureHolder>& out) {
    return ErodeKernel(queue_, source_, out, size, 2);
  };
  const auto average = [&](int size, const std::shared_ptr<TextureHolder>& out) {
    return SaturationAverage(queue_, source_, out, size, 1);
  };
  // A destination of another size takes the texture path of the morphology.
  const auto small_dilate = [&](int size, const std::shared_ptr<TextureHolder>& out) {
    return DilateKernel(queue_, source_, out, size, 1);
  };
  const auto small = [&] { return upload(queue_, cv::Mat(5, 7, CV_32FC4, cv::Scalar::all(0))); };
  for (const int size : kHostileSizes) {
    SCOPED_TRACE(size);
    const int own = size > 0 ? kCols : 0;  // the picture's longer side, or no neighbourhood
    EXPECT_EQ(max_difference(run(dilate, size, destination()), run(dilate, own, destination())), 0.0);
    EXPECT_EQ(max_difference(run(erode, size, destination()), run(erode, own, destination())), 0.0);
    const cv::Mat averaged = run(average, size, destination());
    EXPECT_TRUE(finite(averaged));
    EXPECT_EQ(max_difference(averaged, run(average, own, destination())), 0.0);
    EXPECT_EQ(max_difference(run(small_dilate, size, small()), run(small_dilate, own, small())), 0.0);
  }
}

// Weights far longer than the picture: the convolution with every tap, edge taps clamped or
// dropped, against the library, which folds the taps beyond the picture.
TEST_F(HostileSizes, TapsReachingFarBeyondThePictureKeepTheirResult) {
  static std::vector<float> taps;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> weight(0.0f, 1.0f);
  taps.resize(4001);
  float sum = 0.0f;
  for (float& w : taps) sum += (w = weight(random));
  for (float& w : taps) w /= sum;
  const UnaryKernel::WeightsFunction long_taps = [](int channel, std::vector<float>& weights,
                                                    const std::optional<std::any>&) {
    weights = channel < 3 ? taps : std::vector<float>{};
    return 1.0f;
  };
  const int half = static_cast<int>(taps.size()) / 2;
  for (const LMVN_EdgeMode mode : {LMVN_ADDRESS_CLAMP, LMVN_ADDRESS_BORDER, LMVN_ADDRESS_WRAP}) {
    SCOPED_TRACE(mode);
    const auto tap = [&](const cv::Mat& in, int x, int y, int c, bool along_rows) {
      const int length = along_rows ? in.cols : in.rows;
      float total = 0.0f;
      for (int k = 0; k < static_cast<int>(taps.size()); ++k) {
        int p = (along_rows ? x : y) + k - half;
        if (mode == LMVN_ADDRESS_CLAMP) p = std::clamp(p, 0, length - 1);
        if (mode == LMVN_ADDRESS_WRAP) p = p < 0 ? -p : (p >= length ? 2 * length - 1 - p : p);
        if (p < 0 || p >= length) continue;
        total += taps[static_cast<std::size_t>(k)] * (along_rows ? in.at<cv::Vec4f>(y, p) : in.at<cv::Vec4f>(p, x))[c];
      }
      return total;
    };
    cv::Mat rows = image_.clone();
    cv::Mat expected = image_.clone();
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x)
        for (int c = 0; c < 3; ++c) rows.at<cv::Vec4f>(y, x)[c] = tap(image_, x, y, c, true);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x)
        for (int c = 0; c < 3; ++c) expected.at<cv::Vec4f>(y, x)[c] = tap(rows, x, y, c, false);

    const auto out = destination();
    UnaryKernel(queue_, source_, out, UnaryKernel::Options{long_taps, long_taps, std::any(0), 1.0f, mode}, {})
        .process();
    EXPECT_LT(max_difference(download(out), expected), 1e-4);  // 4001 taps summed in another order
  }
}

}  // namespace
}  // namespace lumivane::test
