/*
 * Checks the edge kernels against a formula computed on the CPU, then the whole detector on
 * pictures whose edges are known. The derivative is taken along two routes, straight from the
 * source texture and by way of a buffer of luminances that one kernel fills and the next reads;
 * both must meet the same expected picture. The detector is then run on a flat image and on a
 * vertical step.
 */
#include "lumivane/gpu/edges.hpp"
#include "lumivane/gpu/memory.hpp"

#include <gtest/gtest.h>

#include "imageops_reference.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

namespace ref = reference;

using EdgesTest = GpuTest;

// The derivative on its own, from the formula with normalised, mirrored, linear reads.
cv::Mat derivative(const cv::Mat& image, int width, int height, float radius, float strength) {
  cv::Mat out(height, width, CV_32FC4);
  const float dx = radius / image.cols, dy = radius / image.rows;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float s = ref::position(x, width, 2), t = ref::position(y, height, 2);
      const auto l = [&](float u, float v) { return ref::lum(ref::normalized_linear(image, u, v)); };
      const float luma = ref::lum(ref::sampled(image, width, height, x, y, ref::bilinear));
      // The exponent is at least 0 for a luma up to 1, so the clamp gives a mask of 1 there. Only
      // brighter pixels are damped: a luma of 1.5 gives exp(-1.25), about 0.29. The test image
      // runs up to 1.5 and so can reach both cases.
      const float mask = std::clamp(std::exp(1 - luma * luma), 0.0f, 1.0f);
      const float vd = l(s - dx, t + dy) + l(s, t + dy) + l(s + dx, t + dy) - l(s - dx, t - dy) - l(s, t - dy) -
                       l(s + dx, t - dy);
      const float hd = l(s + dx, t) + l(s + dx, t - dy) + l(s + dx, t + dy) - l(s - dx, t) - l(s - dx, t - dy) -
                       l(s - dx, t + dy);
      const float X = hd * hd * strength * mask, Y = vd * vd * strength * mask;
      float Z = X * Y;
      // Kept from before the threshold, so the fourth channel holds the plain product while the
      // third jumps to 1 above 0.02.
      const float O = Z;
      if (Z > 0.02f) Z = 1;
      cv::Vec4f v(X, Y, Z, O);
      // The inner clamp comes before the factor 3 and the outer one after it, so 0.2 becomes 0.6
      // and anything from a third up becomes 1.
      for (int c = 0; c < 4; ++c) v[c] = std::clamp(std::clamp(v[c], 0.0f, 1.0f) * 3, 0.0f, 1.0f);
      out.at<cv::Vec4f>(y, x) = v;
    }
  return out;
}

// The texture kernel and the luminance-plane pair the detector runs, on the source's size and on
// a smaller mask.
TEST_F(EdgesTest, DerivativeKernelsMatchTheFormula) {
  cv::Mat image(24, 32, CV_32FC4);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(1.5));
  const auto source = upload(queue_, image);
  for (const auto& [width, height] : {std::pair{32, 24}, std::pair{13, 10}}) {
    SCOPED_TRACE(width);
    const cv::Mat expected = derivative(image, width, height, 2.0f, 4.0f);
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(width);
    desc.height = static_cast<std::size_t>(height);
    const auto direct = TextureHolder::Make(queue_, desc);
    Function(queue_, kDerivativeEdgesSignature.name).execute([&](CommandEncoder& e) {
      gpu::bind(e, kDerivativeEdgesSignature,
                {{"source", source}, {"destination", direct}, {"radius", 2.0f}, {"edgeStrength", 4.0f}});
      return CommandEncoder::Size{desc.width, desc.height, 1};
    });
    EXPECT_LT(max_difference(download(direct), expected), 1e-4);

    const auto luma = MemoryHolder::Make(queue_, nullptr, 32 * 24 * sizeof(float), MemoryHolder::device_only);
    Function(queue_, kEdgesLumaSignature.name).execute([&](CommandEncoder& e) {
      gpu::bind(e, kEdgesLumaSignature, {{"source", source}, {"plane", luma}});
      // This pass covers the source's 32 x 24 pixels whatever the mask's size, since the plane
      // holds one float for each source pixel. Only the next pass runs over the mask.
      return CommandEncoder::Size{32, 24, 1};
    });
    const auto from_plane = TextureHolder::Make(queue_, desc);
    Function(queue_, kDerivativeEdgesLumaSignature.name).execute([&](CommandEncoder& e) {
      gpu::bind(e, kDerivativeEdgesLumaSignature,
                {{"plane", luma},
                 {"source_size", gpu::Int2{{32, 24}}},
                 {"destination", from_plane},
                 {"radius", 2.0f},
                 {"edgeStrength", 4.0f}});
      return CommandEncoder::Size{desc.width, desc.height, 1};
    });
    EXPECT_LT(max_difference(download(from_plane), expected), 1e-4);
  }
}

TEST_F(EdgesTest, FlatImageHasNoEdgesAndAStepHasOnlyHorizontalEnergy) {
  const cv::Mat flat(40, 40, CV_32FC4, cv::Scalar(0.4, 0.4, 0.4, 1));
  const auto mask = TextureHolder::Make(queue_, upload(queue_, flat)->get_desc());
  EdgesDetector(queue_, {0.5f, 2.0f, 1.0f, 10.0f}, upload(queue_, flat), mask).process();
  EXPECT_LT(cv::norm(download(mask), cv::NORM_INF), 1e-6);

  cv::Mat step(40, 40, CV_32FC4, cv::Scalar(0.1, 0.1, 0.1, 1));
  step(cv::Rect(20, 0, 20, 40)).setTo(cv::Scalar(0.9, 0.9, 0.9, 1));
  TextureDesc half_size;
  half_size.width = 20;
  half_size.height = 20;
  const auto small = TextureHolder::Make(queue_, half_size);
  EdgesDetector(queue_, {1.0f, 0.0f, 2.0f, 10.0f}, upload(queue_, step), small).process();
  const cv::Mat out = download(small);
  EXPECT_GT(out.at<cv::Vec4f>(10, 10)[0], 0.5f);
  // All rows of the step image are alike, so the row below less the row above is 0, and the
  // product in the third channel is 0 with it.
  for (int x = 0; x < 20; ++x) {
    EXPECT_LT(out.at<cv::Vec4f>(10, x)[1], 1e-6);
    EXPECT_LT(out.at<cv::Vec4f>(10, x)[2], 1e-6);
  }
  EXPECT_LT(out.at<cv::Vec4f>(10, 0)[0], 1e-3);
}

}  // namespace
}  // namespace lumivane::test
