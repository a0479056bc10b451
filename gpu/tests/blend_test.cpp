/*
 * Checks the GPU blend kernel against a plain CPU version of the same arithmetic. Each
 * parameterized case fills small random base, overlay and mask images, runs the kernel, then
 * recomputes every pixel on the CPU: the overlay is first laid over the base by its own alpha, and
 * mask times opacity becomes the weight passed to the reference function. Two further tests run
 * the kernel directly, one for clamping with an overlay of another size and one for a missing
 * overlay.
 */
#include "lumivane/gpu/blend.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "imageops_reference.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

namespace ref = reference;
using V3 = cv::Vec3f;

// The weights add up to 1, so adding s to all three channels raises the result by exactly s;
// setlum relies on this.
float lum3(V3 c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Shifts c to luminance l, then pulls channels outside 0..1 towards the grey L, which keeps the
// luminance. For c = (1, 0, 0) and l = 0.5 the shift is 0.201, giving (1.201, 0.201, 0.201); the
// upper branch then scales the distances from 0.5 by 0.5/0.701, giving about (1, 0.287, 0.287),
// still of luminance 0.5.
V3 setlum(V3 c, float l) {
  const float shift = l - lum3(c);
  V3 d = c + V3(shift, shift, shift);
  const float L = lum3(d);
  const float n = std::min({d[0], d[1], d[2]}), m = std::max({d[0], d[1], d[2]});
  for (int i = 0; i < 3; ++i) {
    if (n < 0) d[i] = L + (d[i] - L) * L / (L - n);
  }
  for (int i = 0; i < 3; ++i) {
    if (m > 1) d[i] = L + (d[i] - L) * (1 - L) / (m - L);
  }
  return d;
}

ref::Color clamp01(ref::Color c) {
  for (int i = 0; i < 4; ++i) c[i] = std::clamp(c[i], 0.0f, 1.0f);
  return c;
}

// The blend function as defined, for base B, overlay O already laid over B, mode and weight w.
ref::Color blend(ref::Color B, ref::Color O, int mode, ref::Color w) {
  const V3 b(B[0], B[1], B[2]), p(O[0], O[1], O[2]);
  const float pa = w[3];
  ref::Color result(p[0], p[1], p[2], pa);
  const auto rgba = [](V3 v, float a) { return ref::Color(v[0], v[1], v[2], a); };
  switch (mode) {
    case LMVN_Normal: {
      const float a = pa + B[3] * (1 - pa);
      // With a = 0 the divisor becomes 1, so two fully transparent inputs give 0 rather than a
      // division by zero.
      const float d = a > 0 ? a : a + 1;
      result = clamp01(rgba((p * pa + b * B[3] * (1 - pa)) / d, a));
      break;
    }
    // Luminosity keeps the base's colour and takes the overlay's luminance; the Color case below
    // swaps the two roles. Both keep the base alpha.
    case LMVN_Luminosity: result = rgba(b * (1 - pa) + setlum(b, lum3(p)) * pa, B[3]); break;
    case LMVN_Color: result = rgba(b * (1 - pa) + setlum(p, lum3(b)) * pa, B[3]); break;
    // Mix, Min and Max already move by w[3] here, and the colours are weighted again at the end.
    // With an unmasked opacity of 0.5, colour moves 0.25 of the way and alpha 0.5.
    case LMVN_Mix: result = ref::lerp(B, O, w[3]); break;
    case LMVN_Min: {
      ref::Color m;
      for (int i = 0; i < 4; ++i) m[i] = std::min(O[i], B[i]);
      result = ref::lerp(B, m, w[3]);
      break;
    }
    case LMVN_Max: {
      ref::Color m;
      for (int i = 0; i < 4; ++i) m[i] = std::max(O[i], B[i]);
      result = ref::lerp(B, m, w[3]);
      break;
    }
    case LMVN_Overlay: {
      for (int i = 0; i < 3; ++i) {
        const float bb = b[i], o = p[i];
        // The two branches meet at 2 * bb = B[3], where both give the same value. With both alphas
        // 1, o = 0.5 leaves the base as it is: bb = 0.25 gives 0.25 and bb = 0.75 gives 0.75.
        result[i] = 2 * bb < B[3] ? 2 * o * bb + o * (1 - B[3]) + bb * (1 - pa)
                                  : pa * B[3] - 2 * (B[3] - bb) * (pa - o) + o * (1 - B[3]) + bb * (1 - pa);
      }
      result[3] = 1;
      break;
    }
    case LMVN_Add:
    case LMVN_Subtract: {
      V3 sum;
      for (int i = 0; i < 3; ++i) {
        sum[i] = std::clamp(mode == LMVN_Add ? b[i] + p[i] : b[i] - p[i], 0.0f, 1.0f);
        // The clamped sum is faded in by the overlay alpha from the unclamped base, so the result
        // can still leave 0..1 and is clamped again below.
        sum[i] = b[i] + (sum[i] - b[i]) * pa;
      }
      result = clamp01(rgba(sum, 1));
      break;
    }
  }
  ref::Color out;
  // Only colour is weighted here, per channel. Alpha comes straight from the mode's result, so
  // opacity 0 can still change it.
  for (int i = 0; i < 3; ++i) out[i] = B[i] + (result[i] - B[i]) * std::clamp(w[i], 0.0f, 1.0f);
  out[3] = result[3];
  return out;
}

struct BlendCase {
  int mode;
  float opacity;
  bool masked;
};

std::ostream& operator<<(std::ostream& out, const BlendCase& c) {
  return out << "mode " << c.mode << " opacity " << c.opacity << (c.masked ? " masked" : "");
}

class BlendTest : public GpuTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, MatchesTheBlendFunction) {
  const BlendCase c = GetParam();
  cv::Mat base(5, 6, CV_32FC4), overlay(5, 6, CV_32FC4), mask(5, 6, CV_32FC4);
  cv::RNG rng(11);
  // The base reaches beyond 0..1 on both sides, so the clamps and the negative-alpha path are
  // exercised; the fixed seed repeats the same pixels on each run.
  rng.fill(base, cv::RNG::UNIFORM, -0.1, 1.2);
  rng.fill(overlay, cv::RNG::UNIFORM, 0.0, 1.0);
  rng.fill(mask, cv::RNG::UNIFORM, 0.0, 1.0);
  const auto destination = TextureHolder::Make(queue_, upload(queue_, base)->get_desc());
  BlendKernel(queue_, upload(queue_, base), destination, upload(queue_, overlay),
              c.masked ? upload(queue_, mask) : nullptr, c.opacity, c.mode, LMVN_Bicubic)
      .process();
  const cv::Mat out = download(destination);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const ref::Color B = base.at<ref::Color>(y, x);
      // Alpha is interpolated along with colour: base alpha 1 under overlay alpha 0.5 gives 0.75,
      // and that is the pa which blend sees.
      const ref::Color O = ref::lerp(B, overlay.at<ref::Color>(y, x), overlay.at<ref::Color>(y, x)[3]);
      const ref::Color w = (c.masked ? mask.at<ref::Color>(y, x) : ref::Color(1, 1, 1, 1)) * c.opacity;
      const ref::Color expected = blend(B, O, c.mode, w);
      for (int i = 0; i < 4; ++i) ASSERT_NEAR(out.at<ref::Color>(y, x)[i], expected[i], 1e-5) << x << "," << y << " " << i;
    }
}

// The two cases with opacity 0 expect the base colours back unclamped, but an alpha of 1, since
// Overlay and Add set it whatever the weight.
INSTANTIATE_TEST_SUITE_P(
    Modes, BlendTest,
    ::testing::Values(BlendCase{LMVN_Normal, 1.0f, false}, BlendCase{LMVN_Normal, 0.6f, true},
                      BlendCase{LMVN_Luminosity, 1.0f, false}, BlendCase{LMVN_Luminosity, 0.5f, true},
                      BlendCase{LMVN_Color, 0.8f, true}, BlendCase{LMVN_Mix, 1.0f, false},
                      BlendCase{LMVN_Mix, 0.3f, true}, BlendCase{LMVN_Overlay, 0.7f, true},
                      BlendCase{LMVN_Min, 0.5f, false}, BlendCase{LMVN_Max, 0.5f, true},
                      BlendCase{LMVN_Add, 1.0f, false}, BlendCase{LMVN_Subtract, 0.9f, true},
                      BlendCase{LMVN_Overlay, 0.0f, false}, BlendCase{LMVN_Add, 0.0f, true}));

using BlendKernelTest = GpuTest;

// 0.7 + 0.6 = 1.3 has to clamp to 1. The overlay is constant, so resampling 8x8 to 4x4 leaves its
// value alone.
TEST_F(BlendKernelTest, AddClampsAndALargerOverlayIsResampled) {
  const cv::Mat base(4, 4, CV_32FC4, cv::Scalar(0.7, 0.7, 0.7, 1));
  const cv::Mat overlay(8, 8, CV_32FC4, cv::Scalar(0.6, 0.6, 0.6, 1));
  const auto destination = TextureHolder::Make(queue_, upload(queue_, base)->get_desc());
  BlendKernel(queue_, upload(queue_, base), destination, upload(queue_, overlay), nullptr, 1.0f, LMVN_Add).process();
  EXPECT_LT(max_difference(download(destination), cv::Mat(4, 4, CV_32FC4, cv::Scalar::all(1))), 1e-6);
}

TEST_F(BlendKernelTest, RunWithoutOverlayIsRefused) {
  const auto texture = upload(queue_, cv::Mat(2, 2, CV_32FC4, cv::Scalar::all(0)));
  // Construction without an overlay has to succeed; the refusal is expected from process().
  BlendKernel blend(queue_, texture, texture, nullptr, nullptr, 1.0f);
  EXPECT_THROW(blend.process(), std::runtime_error);
}

}  // namespace
}  // namespace lumivane::test
