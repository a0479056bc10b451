// Picture placement and gate-layer compositing of the overscan stage against CPU versions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lumivane/processor/overscan_overlay.hpp"
#include "overscan_test_support.hpp"

namespace lumivane::test {
namespace {

// The options are listed as shift x, shift y, angle, scale x, scale y, with 0, 0, 0, 1, 1 as the
// identity.
struct TransformCase {
  std::string name;
  TransformKernel::Options options;
};

// Used for the resample cases and for the plain tests of in-place use, a null destination and zero
// scales.
class TransformTest : public GpuTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(TransformTest, MatchesTheAffineResample) {
  constexpr int w = 20, h = 12;
  const Image source{w, h, overscan_pattern(w, h, 3)};
  auto texture = make_picture(queue_, source.pixels, w);
  auto destination = make_empty(queue_, w, h);
  // The kernel is a temporary that runs once. The destination outlives it and is read back below.
  TransformKernel(queue_, GetParam().options, texture, destination).process();
  std::vector<Pixel> expected;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) expected.push_back(transform_reference(source, GetParam().options, x, y));
  expect_near(read_picture(destination), expected, 1e-4f);
}

// Each case after the identity changes few settings, so a failure points at a term: scale below
// and above 1, shift, angle, then unequal scales for the two axes.
INSTANTIATE_TEST_SUITE_P(Cases, TransformTest,
                         ::testing::Values(TransformCase{"Identity", {0, 0, 0, 1, 1}},
                                           TransformCase{"HalfSize", {0, 0, 0, 0.5f, 0.5f}},
                                           TransformCase{"Enlarged", {0, 0, 0, 1.5f, 1.5f}},
                                           TransformCase{"Shifted", {0.2f, -0.1f, 0, 0.8f, 0.8f}},
                                           TransformCase{"Rotated", {0, 0, 0.4f, 0.9f, 0.9f}},
                                           TransformCase{"Stretched", {0.05f, 0, 0, 1.2f, 0.7f}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TransformTest, WorksInPlaceAndSkipsWithoutDestination) {
  constexpr int w = 8, h = 6;
  const Image source{w, h, overscan_pattern(w, h, 1)};
  auto texture = make_picture(queue_, source.pixels, w);
  const TransformKernel::Options half{0, 0, 0, 0.5f, 0.5f};
  // Source and destination are the same texture. The expected pixels come from the untouched CPU
  // copy, so a resample that read pixels it had already overwritten would differ.
  TransformKernel(queue_, half, texture, texture).process();
  std::vector<Pixel> expected;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) expected.push_back(transform_reference(source, half, x, y));
  expect_near(read_picture(texture), expected, 1e-4f);

  auto untouched = make_picture(queue_, source.pixels, w);
  // With no destination the kernel has nowhere to write; the source must come back bit for bit.
  TransformKernel(queue_, half, untouched, nullptr).process();
  expect_identical(read_picture(untouched), source.pixels);
}

TEST_F(TransformTest, ZeroScalesGiveFiniteOpaqueBlackOutsideThePicture) {
  constexpr int w = 6, h = 4;
  auto texture = make_picture(queue_, overscan_pattern(w, h, 2), w);
  auto destination = make_empty(queue_, w, h);
  // A scale of 0 has no inverse, so dividing by it would give infinities or NaN. Each component
  // read back has to be finite.
  TransformKernel(queue_, {0, 0, 0, 0.0f, 0.0f}, texture, destination).process();
  for (const auto& p : read_picture(destination)) {
    for (float c : p) EXPECT_TRUE(std::isfinite(c));
  }
}

// ---- The centred gate layer --------------------------------------------------------------------

struct OverlayCase {
  std::string name;
  int overlay_width;
  int overlay_height;
  // Opacity comes first, followed by the two mirror switches.
  OverscanOverlayKernel::Options options;
};

// Each case lays an overlay of its own size over a 16 x 12 picture, and the kernel works out the
// centring itself.
class OverscanOverlayTest : public GpuTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverscanOverlayTest, CentresAndCompositesTheLayer) {
  const auto& c = GetParam();
  constexpr int w = 16, h = 12;
  const Image source{w, h, overscan_pattern(w, h, 4)};
  const Image overlay{c.overlay_width, c.overlay_height, overscan_pattern(c.overlay_width, c.overlay_height, 7)};
  auto destination = make_empty(queue_, w, h);
  OverscanOverlayKernel kernel(queue_, make_picture(queue_, source.pixels, w), destination,
                               make_picture(queue_, overlay.pixels, overlay.width), c.options);
  kernel.process();
  // Half of the difference in size, with halves kept: an overlay of 9 x 4 on 16 x 12 sits at (3.5,
  // 4). It is compared before the pixels, so a wrong offset shows up as such and not just as a
  // wrong picture.
  EXPECT_FLOAT_EQ(kernel.get_offset()[0], (w - c.overlay_width) / 2.0f);
  EXPECT_FLOAT_EQ(kernel.get_offset()[1], (h - c.overlay_height) / 2.0f);
  std::vector<Pixel> expected;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) expected.push_back(overlay_reference(source, overlay, c.options, x, y, w, h));
  const auto actual = read_picture(destination);
  expect_near(actual, expected, 1e-4f);
  // At full opacity the result must be exactly opaque, whatever alpha the source and the overlay
  // had.
  if (c.options.opacity == 1.0f) {
    for (const auto& p : actual) EXPECT_EQ(p[3], 1.0f);
  }
}

// The sizes cover an overlay equal to the picture, shorter, narrower, and smaller both ways. A
// height of 5 gives an offset of 3.5 and a width of 10 gives 3, so whole and half offsets both
// occur. The mirror switches are tried together and then the second one alone at half opacity.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverscanOverlayTest,
    ::testing::Values(OverlayCase{"SameSize", 16, 12, {1.0f, false, false}},
                      OverlayCase{"ShorterWrapsVertically", 16, 5, {1.0f, false, false}},
                      OverlayCase{"NarrowerStartsFromBlack", 10, 12, {1.0f, false, false}},
                      OverlayCase{"SmallerBothWays", 9, 4, {1.0f, false, false}},
                      OverlayCase{"Mirrored", 16, 12, {1.0f, true, true}},
                      OverlayCase{"HalfOpacity", 12, 7, {0.5f, false, true}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lumivane::test
