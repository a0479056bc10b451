// The vignette against a CPU version of its setup and device formula, on small frames.

#include "lumivane/processor/vignette.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "film_test_support.hpp"
#include "vignette_reference.hpp"

namespace lumivane::test {
namespace {

// One frame size and one edit of the default options. edit is a plain function pointer, so the
// lambdas in the cases cannot capture anything.
struct VignetteCase {
  std::string name;
  int width;
  int height;
  void (*edit)(states::Vignette&);
};

// GpuTest is already a fixture, so the parameter is mixed in through WithParamInterface and not
// through TestWithParam, which would bring a second Test base.
class VignetteTest : public GpuTest, public ::testing::WithParamInterface<VignetteCase> {};

std::vector<Pixel> frame(int w, int h) {
  std::vector<Pixel> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Red varies across and blue down the frame, so mixed-up axes would show. Where x + y is
      // divisible by 3 alpha is 0.5, which exercises the alpha part of the blend. The colours stay
      // between 0.1 and 0.9, within the range the result is clamped to.
      pixels.push_back({0.1f + 0.8f * x / w, 0.6f, 0.2f + 0.5f * y / h, (x + y) % 3 == 0 ? 0.5f : 1.0f});
    }
  }
  return pixels;
}

TEST_P(VignetteTest, MatchesTheFadedExposureBlendedByOpacity) {
  const auto& p = GetParam();
  State state;
  p.edit(state.vignette_options);
  const auto input = frame(p.width, p.height);
  auto source = make_picture(queue_, input, p.width);
  auto destination = make_empty(queue_, p.width, p.height);
  // The pictures are left null here and handed to process instead; ZeroOpacityReturnsTheInput uses
  // the other form, with pictures in the constructor and a process call without arguments.
  VignetteKernel kernel(queue_, state, nullptr, nullptr);
  kernel.process(source, destination);
  // The reference takes its arguments from vignette_arguments, so this test is about the per-pixel
  // formula. VignetteArgumentsTest pins the derivation itself against literal values.
  const auto a = vignette_arguments(state.vignette_options, p.width, p.height);
  std::vector<Pixel> expected;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      expected.push_back(vignette_reference(input[y * p.width + x], a, x, y, p.width, p.height));
    }
  }
  expect_near(read_picture(destination), expected, 2e-5f);
}

// None of the frames is square, so swapping width and height would change the h / w scale: it is
// 0.5625 for 32 x 18 but 1.78 for 18 x 32.
INSTANTIATE_TEST_SUITE_P(Cases, VignetteTest,
                         ::testing::Values(VignetteCase{"DefaultsOnAWideFrame", 32, 18, [](states::Vignette&) {}},
                                           VignetteCase{"PortraitFrame", 18, 32, [](states::Vignette&) {}},
                                           VignetteCase{"OffCentreStrongExposure", 24, 16,
                                                        [](states::Vignette& v) {
                                                          // Moves the centre by different amounts on the two
                                                          // axes, so a swapped or mirrored axis cannot hide
                                                          // behind the symmetry of a centred vignette.
                                                          v.position.coord = {0.5f, -0.25f};
                                                          v.exposure.value = -2.0f;
                                                          v.gradient.value = 20.0f;
                                                          v.feather.value = 10.0f;
                                                        }},
                                           VignetteCase{"RatioStretchesHorizontally", 24, 16,
                                                        [](states::Vignette& v) { v.ratio.value = 80.0f; }},
                                           VignetteCase{"RatioStretchesVertically", 24, 16,
                                                        [](states::Vignette& v) { v.ratio.value = -80.0f; }},
                                           VignetteCase{"BrighteningHalfOpacity", 24, 16,
                                                        [](states::Vignette& v) {
                                                          v.exposure.value = 1.5f;
                                                          v.opacity.value = 50.0f;
                                                        }},
                                           VignetteCase{"ZeroFeatherNarrowBand", 24, 16,
                                                        [](states::Vignette& v) {
                                                          // Without feather the edges nearly meet and the fade
                                                          // is almost a step. ZeroFeatherKeepsANarrowBand pins
                                                          // the gap at 0.0011 for the default size.
                                                          v.feather.value = 0.0f;
                                                          v.gradient.value = 30.0f;
                                                        }},
                                           VignetteCase{"DraggingShowsAHardEdge", 24, 16,
                                                        [](states::Vignette& v) {
                                                          v.position.in_progress = true;
                                                          // A low opacity that the drag must override;
                                                          // DragIsHardThreeStopsFullOpacity expects opacity 1
                                                          // in the same situation.
                                                          v.opacity.value = 10.0f;
                                                        }},
                                           VignetteCase{"MaskViewShowsAHardEdge", 24, 16,
                                                        [](states::Vignette& v) { v.mask_view.mode = true; }}),
                         [](const auto& info) { return info.param.name; });

// An edit of the default options and the arguments it must lead to. The expected values are
// written in the order centre, start, end, exposure, ratio, opacity.
struct ArgumentsCase {
  std::string name;
  std::size_t width;
  std::size_t height;
  void (*edit)(states::Vignette&);
  VignetteArguments expected;
};

// Needs no queue, since vignette_arguments is computed on the CPU from the options and the frame
// size.
class VignetteArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(VignetteArgumentsTest, DerivesTheKernelArguments) {
  const auto& p = GetParam();
  states::Vignette v;
  p.edit(v);
  const auto a = vignette_arguments(v, p.width, p.height);
  EXPECT_FLOAT_EQ(a.center[0], p.expected.center[0]);
  EXPECT_FLOAT_EQ(a.center[1], p.expected.center[1]);
  // The tolerance of 1e-6 is well below the 0.0001 and 0.001 by which the narrow band leaves 0.5,
  // so those margins stay pinned.
  EXPECT_NEAR(a.start, p.expected.start, 1e-6f);
  EXPECT_NEAR(a.end, p.expected.end, 1e-6f);
  EXPECT_FLOAT_EQ(a.exposure, p.expected.exposure);
  EXPECT_FLOAT_EQ(a.ratio, p.expected.ratio);
  EXPECT_FLOAT_EQ(a.opacity, p.expected.opacity);
}

// With the default feather the edges lie 1 to either side of the mapped size: 0.5 gives -0.5 and
// 1.5. With no feather they lie 0.0001 below and 0.001 above it, so start stays less than end and
// smoothstep has a width to divide by.
INSTANTIATE_TEST_SUITE_P(Cases, VignetteArgumentsTest,
                         ::testing::Values(ArgumentsCase{"Defaults",
                                                         1920,
                                                         1080,
                                                         [](states::Vignette&) {},
                                                         {{{0.5f, 0.5f}}, -0.5f, 1.5f, -0.25f, 0.0f, 1.0f}},
                                           // The size shrinks by W / H before it is mapped: 50 x 0.5 = 25 -> 0.25.
                                           ArgumentsCase{"PortraitShrinksTheSize",
                                                         1000,
                                                         2000,
                                                         [](states::Vignette&) {},
                                                         {{{0.5f, 0.5f}}, -0.75f, 1.25f, -0.25f, 0.0f, 1.0f}},
                                           ArgumentsCase{"ZeroFeatherKeepsANarrowBand",
                                                         100,
                                                         100,
                                                         [](states::Vignette& v) { v.feather.value = 0.0f; },
                                                         {{{0.5f, 0.5f}}, 0.4999f, 0.501f, -0.25f, 0.0f, 1.0f}},
                                           ArgumentsCase{"DragIsHardThreeStopsFullOpacity",
                                                         100,
                                                         100,
                                                         [](states::Vignette& v) {
                                                           // Dragging replaces the edge, the exposure and the
                                                           // opacity: the band is narrow though feather is
                                                           // untouched, exposure is -3 and the opacity of 20
                                                           // becomes 1. Position and ratio still apply, with
                                                           // 100 mapped to 1.
                                                           v.position.in_progress = true;
                                                           // The position runs from -1 to 1 and the centre from
                                                           // 0 to 1, so these extremes land on 0 and 1.
                                                           v.position.coord = {-1.0f, 1.0f};
                                                           v.opacity.value = 20.0f;
                                                           v.ratio.value = 100.0f;
                                                         },
                                                         {{{0.0f, 1.0f}}, 0.4999f, 0.501f, -3.0f, 1.0f, 1.0f}}),
                         [](const auto& info) { return info.param.name; });

// The weights the design gives for the defaults on a 16:9 frame: 0.156 at the centre, 0.5 in the
// middle of the top edge, 0.777 in the middle of the side edges, 0.855 in the corners.
TEST(VignetteWeights, DefaultsOnASixteenByNineFrame) {
  // The edges -0.5 and 1.5 are multiplied by 900 / 1600 = 0.5625, giving -0.28125 and 0.84375. At
  // the centre the distance is 0, so t = 0.28125 / 1.125 = 0.25 and the weight is 0.0625 x 2.5 =
  // 0.156.
  const auto a = vignette_arguments(states::Vignette{}, 1600, 900);
  EXPECT_NEAR(vignette_weight(a, 800, 450, 1600, 900), 0.156f, 1e-3f);
  EXPECT_NEAR(vignette_weight(a, 800, 0, 1600, 900), 0.5f, 1e-3f);
  // Vertical distances are scaled by 0.5625 and horizontal ones are not, so the side edge is 0.5
  // away and the top edge just 0.28125. Here t = 0.78125 / 1.125 = 0.694, hence the larger weight.
  EXPECT_NEAR(vignette_weight(a, 0, 450, 1600, 900), 0.777f, 1e-3f);
  EXPECT_NEAR(vignette_weight(a, 0, 0, 1600, 900), 0.855f, 1e-3f);
}

// A plain TEST_F on the parameterised fixture, so GetParam is not available here.
TEST_F(VignetteTest, ZeroOpacityReturnsTheInput) {
  State state;
  state.vignette_options.opacity.value = 0.0f;
  // A strong exposure, so that any of it leaking through at zero opacity would exceed the
  // tolerance. In the reference formula zero opacity keeps the input's alpha too, including the
  // pixels at 0.5.
  state.vignette_options.exposure.value = -2.0f;
  const auto input = frame(16, 9);
  auto source = make_picture(queue_, input, 16);
  auto destination = make_empty(queue_, 16, 9);
  VignetteKernel(queue_, state, source, destination).process();
  expect_near(read_picture(destination), input, 1e-6f);
}

}  // namespace
}  // namespace lumivane::test
