// False colours against the zone rule, the legend's placement and mirroring, and the overlay
// kernel that draws the legend: its fit to the frame and its composite, on small frames.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/processor/false_colors.hpp"
#include "lumivane/processor/overlay_image.hpp"
#include "lumivane/state/settings.hpp"

namespace lumivane::test {
namespace {

Pixel palette_colour(int zone, float alpha) {
  const auto& c = false_color_palette[static_cast<std::size_t>(zone)];
  return {c[0], c[1], c[2], alpha};
}

int reference_zone(const Pixel& c) {
  const float l = c[0] * 0.2125f + c[1] * 0.7154f + c[2] * 0.0721f;
  if (std::isnan(l)) return 0;
  return std::clamp(static_cast<int>(std::clamp(l, 0.0f, 1.0f) * 15.0f + 1e-5f), 0, 15);
}

class FalseColorsTest : public GpuTest {
 protected:
  void TearDown() override {
    settings::set_false_color_overlay_type(saved_type_);
    GpuTest::TearDown();
  }
  int saved_type_ = settings::get_false_color_overlay_type();
};

TEST_F(FalseColorsTest, EveryPixelTakesTheColourOfItsZone) {
  // A grey's luminance is its value (up to a rounding) with these weights.
  struct Probe {
    Pixel pixel;
    int zone;
  } probes[] = {{{0.5f, 0.5f, 0.5f, 0.25f}, 7},   {{0.9999f, 0.9999f, 0.9999f, 1.0f}, 14},
                // Pure white is clipped white, although its weighted sum falls one ulp short of 1.
                {{1.0f, 1.0f, 1.0f, 1.0f}, 15},
                {{1.5f, 1.5f, 1.5f, 0.5f}, 15},   {{2.0f, 0.8f, 3.0f, 1.0f}, 15},
                {{-0.2f, -0.1f, -1.0f, 0.0f}, 0}, {{0.0f, 0.0f, 0.0f, 1.0f}, 0},
                {{0.0f, 0.0f, 1.0f / 0.0721f, 0.7f}, 15}, {{0.1f, 0.3f, 0.9f, 1.0f}, 4}};
  std::vector<Pixel> input;
  for (const auto& p : probes) input.push_back(p.pixel);
  for (const auto& p : probe_pixels()) input.push_back(p);
  const std::size_t n = input.size();

  FalseColorsKernel kernel(queue_, {false}, nullptr, nullptr);
  EXPECT_EQ(kernel.get_levels(), 16);
  auto destination = make_empty(queue_, n, 1);
  // Not run in place: the mapping still reads the stage's own source.
  kernel.process(make_picture(queue_, input, n), destination);
  const auto out = read_picture(destination);
  for (std::size_t i = 0; i < n; ++i) {
    const int zone = i < std::size(probes) ? probes[i].zone : reference_zone(input[i]);
    EXPECT_EQ(out[i], palette_colour(zone, input[i][3])) << "pixel " << i;
  }
}

TEST_F(FalseColorsTest, MapsInPlaceWithoutTheLegend) {
  std::vector<Pixel> input;
  for (int i = 0; i < 48; ++i) input.push_back({i / 40.0f, i / 44.0f, 0.3f, 1.0f - i / 100.0f});
  auto texture = make_picture(queue_, input, 8);
  FalseColorsKernel kernel(queue_, {false}, nullptr, nullptr);
  kernel.process(texture, texture);
  const auto out = read_picture(texture);
  for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(out[i], palette_colour(reference_zone(input[i]), input[i][3]));
}

/// The legend stage over a uniform grey frame with the given overlay-type setting.
std::vector<Pixel> legend(const void* queue, int type, int w, int h) {
  settings::set_false_color_overlay_type(type);
  auto texture = make_picture(queue, std::vector<Pixel>(w * h, Pixel{0.5f, 0.5f, 0.5f, 0.5f}), w);
  FalseColorsKernel kernel(queue, nullptr, nullptr);
  kernel.process(texture, texture);
  return read_picture(texture);
}

TEST_F(FalseColorsTest, LegendShowsTheZonesOfTheRampAndItsLabels) {
  const int w = 64, h = 36;
  const auto plain = legend(queue_, 0, w, h);
  const Pixel grey = palette_colour(7, 1.0f);
  // The frame is made opaque; away from the legend every pixel is the grey's zone.
  for (int y = 0; y < h; ++y) {
    for (int x = 8; x < w; ++x) EXPECT_EQ(plain[y * w + x], grey) << x << "," << y;
  }
  // The ramp, white at the top, mapped with the picture: bright zones above dark ones.
  const int ramp = 3;
  EXPECT_NE(plain[4 * w + ramp], plain[31 * w + ramp]);
  EXPECT_NE(plain[4 * w + ramp], grey);
  // The label panel is drawn over the mapped picture in its own colours.
  bool panel = false;
  for (int y = 4; y < 32; ++y) panel = panel || !(plain[y * w + 0] == grey);
  EXPECT_TRUE(panel);

  // 1000, what the load action sets, mirrors vertically; 999 horizontally.
  const auto vertical = legend(queue_, 1000, w, h);
  const auto horizontal = legend(queue_, 999, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(vertical[y * w + x], plain[(h - 1 - y) * w + x]) << x << "," << y;
      EXPECT_EQ(horizontal[y * w + x], plain[y * w + (w - 1 - x)]) << x << "," << y;
    }
  }
}

TEST_F(FalseColorsTest, ResolutionClassFollowsTheFrameWidth) {
  const struct {
    std::size_t width;
    int index;
  } cases[] = {{1024, 0}, {1025, 1}, {4096, 1}, {4097, 2}};
  for (const auto& c : cases) EXPECT_EQ(overlay::resolution_index(make_empty(queue_, c.width, 2)), c.index) << c.width;
  EXPECT_EQ(overlay::resolution_index(nullptr), 0);
}

TEST_F(FalseColorsTest, LegendImagesAreCachedPerQueueAndClass) {
  auto& ramp = overlay::false_color_gradient_image::instance();
  const auto first = ramp.get_texture(queue_, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_width(), 3840u);
  EXPECT_EQ(first->get_height(), 2160u);
  EXPECT_EQ(ramp.get_texture(queue_, 1), first);
  EXPECT_NE(overlay::false_color_scale_image::instance().get_texture(queue_, 1), first);
  // No list entry for the class: nothing, and nothing stored.
  EXPECT_FALSE(ramp.get_texture(queue_, 3));
  static const LMVN_StreamSpace space;
  EXPECT_FALSE(ramp.get_texture(queue_, 0, nullptr, 10, space));
}

struct FitCase {
  std::string name;
  int width;
  int height;
  std::size_t fitted_width;
  std::size_t fitted_height;
  float offset_x;
  float offset_y;
};

class OverlayFitTest : public GpuTest, public ::testing::WithParamInterface<FitCase> {};

// A 64 x 36 overlay: the frame proportions of the legend at a sixtieth of its size.
std::vector<Pixel> overlay_pixels() {
  std::vector<Pixel> pixels;
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x)
      pixels.push_back({x / 63.0f, y / 35.0f, 0.5f, (x / 8 + y / 6) % 3 == 0 ? 0.0f : (x % 5) / 4.0f});
  return pixels;
}

float blend_channel(float b, float m, float ba, float pa) {
  const float a = pa + ba * (1.0f - pa);
  const float d = a > 0.0f ? a : a + 1.0f;
  const float t = std::clamp((m * pa + b * ba * (1.0f - pa)) / d, 0.0f, 1.0f);
  return b + (t - b) * std::clamp(pa, 0.0f, 1.0f);
}

TEST_P(OverlayFitTest, FitsInsideAndCompositesOverTheSource) {
  const auto& p = GetParam();
  std::vector<Pixel> input;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) input.push_back({1.4f - x * 0.02f, 0.3f, -0.1f + y * 0.01f, 0.5f});
  auto destination = make_empty(queue_, p.width, p.height);
  const float opacity = 0.75f;
  OverlayKernel kernel(queue_, make_picture(queue_, input, p.width), destination,
                       make_picture(queue_, overlay_pixels(), 64), {opacity, true, false}, 0);
  const auto& fitted = kernel.get_fitted_overlay();
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->get_width(), p.fitted_width);
  EXPECT_EQ(fitted->get_height(), p.fitted_height);
  EXPECT_FLOAT_EQ(kernel.get_offset()[0], p.offset_x);
  EXPECT_FLOAT_EQ(kernel.get_offset()[1], p.offset_y);

  kernel.process();
  const auto over = read_picture(fitted);
  const auto out = read_picture(destination);
  const int fw = static_cast<int>(p.fitted_width), fh = static_cast<int>(p.fitted_height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Pixel& b = input[y * p.width + x];
      int cx = x - static_cast<int>(p.offset_x), cy = y - static_cast<int>(p.offset_y);
      Pixel o{0.0f, 0.0f, 0.0f, 0.0f};
      if (cx >= 0 && cx < fw && cy >= 0 && cy < fh) o = over[cy * fw + (fw - 1 - cx)];
      Pixel expected;
      for (int i = 0; i < 3; ++i) expected[i] = blend_channel(b[i], b[i] + (o[i] - b[i]) * o[3], b[3], opacity);
      expected[3] = std::clamp(opacity + b[3] * (1.0f - opacity), 0.0f, 1.0f);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[y * p.width + x][i], expected[i], 1e-5f) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, OverlayFitTest,
                         ::testing::Values(FitCase{"HalfSize", 32, 18, 32, 18, 0.0f, 0.0f},
                                           FitCase{"WiderThanTall", 32, 12, 21, 12, 5.5f, 0.0f},
                                           FitCase{"RoomAtTheSides", 128, 36, 64, 36, 32.0f, 0.0f},
                                           // Widths agree: centred vertically, from row 11.
                                           FitCase{"Portrait", 18, 32, 18, 10, 0.0f, 11.0f},
                                           FitCase{"Enlarged", 128, 72, 128, 72, 0.0f, 0.0f}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FalseColorsTest, OverlayKernelWithoutAnOverlayPassesThePictureThrough) {
  const auto input = probe_pixels();
  auto destination = make_empty(queue_, input.size(), 1);
  OverlayKernel kernel(queue_, make_picture(queue_, input, input.size()), destination, nullptr, {}, 1);
  EXPECT_FALSE(kernel.get_fitted_overlay());
  kernel.process();
  expect_identical(read_picture(destination), input);
}

}  // namespace
}  // namespace lumivane::test
