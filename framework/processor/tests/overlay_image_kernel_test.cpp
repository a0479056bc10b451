// "kernel_overlay_image" against a CPU version: the fitted overlay placed at its offset, mirrored,
// composited by its alpha at an opacity, the whole frame clamped.

#include <gtest/gtest.h>

#include <string>

#include "overscan_test_support.hpp"

namespace lumivane::test {
namespace {

// Sizes and offsets are in pixels and the destination is fixed at 20 x 12, so a source of another
// size is resampled to it. The overlay is placed at its own size.
struct OverlayImageCase {
  std::string name;
  int source_width, source_height;
  int overlay_width, overlay_height;
  float offset_x, offset_y;
  float opacity;
  bool h_flip, v_flip;
};

/// The source as the device reads it for a w x h destination: direct when the sizes agree, else
/// the library's bilinear resample.
Pixel sampled(const Image& source, int x, int y, int w, int h) {
  // Both dimensions must agree for the direct read; a mismatch in one sends the pixel through the
  // resample.
  if (source.width == w && source.height == h) return source.at(x, y);
  // Maps the first and last destination pixels to the first and last source pixels, then moves 0.1
  // back. For w = 20 and a source 10 wide, x = 19 gives 9 - 0.1 = 8.9, so columns 8 and 9 mix at
  // 0.9. The w > 1 test avoids a division by zero.
  const float u = (w > 1 ? static_cast<float>(x) / (w - 1) : 0.0f) * (source.width - 1) - 0.1f;
  const float v = (h > 1 ? static_cast<float>(y) / (h - 1) : 0.0f) * (source.height - 1) - 0.1f;
  const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
  // Taking floor off keeps the weight in [0, 1) for negative positions too: at x = 0, u is -0.1,
  // so the columns are -1 and 0 and the weight is 0.9.
  const float px = u - std::floor(u), py = v - std::floor(v);
  const Pixel top = mix(source.at(iu, iv), source.at(iu + 1, iv), px);
  return mix(top, mix(source.at(iu, iv + 1), source.at(iu + 1, iv + 1), px), py);
}

Pixel overlay_image_reference(const Image& source, const Image& overlay, const OverlayImageCase& c, int x, int y,
                              int w, int h) {
  const Pixel base = sampled(source, x, y, w, h);
  // The cast drops the fraction of the offset, so 2.5 places the overlay's first row at y = 2.
  int cx = x - static_cast<int>(c.offset_x), cy = y - static_cast<int>(c.offset_y);
  // Outside the overlay this stays fully transparent, and mixing by its alpha of 0 leaves the base
  // colour.
  Pixel oc{0, 0, 0, 0};
  if (cx >= 0 && cx < overlay.width && cy >= 0 && cy < overlay.height) {
    // Mirrors within the overlay's own rectangle, so its place in the frame does not move: at
    // width 9, column 0 reads column 8.
    if (c.h_flip) cx = overlay.width - 1 - cx;
    if (c.v_flip) cy = overlay.height - 1 - cy;
    oc = overlay.at(cx, cy);
  }
  // Two steps: the overlay's alpha mixes it over the base, then the opacity weighs that composite
  // against the base.
  return blend_at_opacity(base, mix(base, oc, oc[3]), c.opacity);
}

class OverlayImageKernelTest : public GpuTest, public ::testing::WithParamInterface<OverlayImageCase> {};

TEST_P(OverlayImageKernelTest, MatchesTheCompositeAtTheOffset) {
  const auto& c = GetParam();
  constexpr int w = 20, h = 12;
  // Values outside [0, 1] show the clamp of the whole frame.
  auto pixels = overscan_pattern(c.source_width, c.source_height, 5);
  pixels[0] = {1.4f, -0.2f, 0.5f, 0.3f};
  const Image source{c.source_width, c.source_height, pixels};
  const Image overlay{c.overlay_width, c.overlay_height, overscan_pattern(c.overlay_width, c.overlay_height, 8)};
  auto destination = make_empty(queue_, w, h);
  auto overlay_texture = make_picture(queue_, overlay.pixels, overlay.width);
  // The callback sets the arguments from index 2 on, and source and destination go in through
  // process. The indices must match the kernel's argument list.
  Pass pass(queue_, "kernel_overlay_image", [&](CommandEncoder& e) {
    e.set(overlay_texture, 2);
    e.set(c.opacity, 3);
    e.set(c.h_flip, 4);
    e.set(c.v_flip, 5);
    e.set(gpu::Float2{{c.offset_x, c.offset_y}}, 6);
  });
  pass.process(make_picture(queue_, source.pixels, source.width), destination);
  std::vector<Pixel> expected;
  // Row by row, x fastest, to match the order of the pixels read back.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) expected.push_back(overlay_image_reference(source, overlay, c, x, y, w, h));
  const auto actual = read_picture(destination);
  expect_near(actual, expected, 1e-5f);
  if (c.opacity == 1.0f) {
    for (const auto& p : actual) EXPECT_EQ(p[3], 1.0f) << "opacity 1 makes the whole frame opaque";
  }
}

// The overlay 7 rows high at 2.5 covers rows 2 to 8, and the 9 x 6 one at (5, 3) covers columns 5
// to 13 and rows 3 to 8. The last case alone has a source that differs from the frame, which sends
// it through the resample.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayImageKernelTest,
    ::testing::Values(OverlayImageCase{"FillsTheFrame", 20, 12, 20, 12, 0, 0, 1.0f, false, false},
                      OverlayImageCase{"CentredAcross", 20, 12, 14, 12, 3, 0, 1.0f, false, false},
                      OverlayImageCase{"HalfPixelOffsetTruncates", 20, 12, 20, 7, 0, 2.5f, 1.0f, false, false},
                      OverlayImageCase{"MirroredBothWays", 20, 12, 9, 6, 5, 3, 1.0f, true, true},
                      OverlayImageCase{"HalfOpacity", 20, 12, 12, 12, 4, 0, 0.5f, true, false},
                      OverlayImageCase{"SmallerSourceIsResampled", 10, 6, 20, 12, 0, 0, 1.0f, false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lumivane::test
