// Gate weave against a CPU version of its transform and of the linear, mirrored-repeat read.

#include "lumivane/processor/gate_weave.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "film_test_support.hpp"
#include "lumivane/processor/film.hpp"

namespace lumivane::test {
namespace {

// A linear read at normalised coordinates inside [0, 1], as OpenCL's mirrored-repeat addressing
// gives it there: texel centres at (i + 0.5) / size, the outer half texel clamped to the edge.
Pixel linear_read(const std::vector<Pixel>& image, int w, int h, double s, double t) {
  const double u = s * w - 0.5;
  const double v = t * h - 0.5;
  const int i0 = static_cast<int>(std::floor(u));
  const int j0 = static_cast<int>(std::floor(v));
  const double a = u - i0;
  const double b = v - j0;
  auto at = [&](int i, int j) { return image[std::clamp(j, 0, h - 1) * w + std::clamp(i, 0, w - 1)]; };
  Pixel r;
  for (int c = 0; c < 4; ++c) {
    r[c] = static_cast<float>((1 - a) * (1 - b) * at(i0, j0)[c] + a * (1 - b) * at(i0 + 1, j0)[c] +
                              (1 - a) * b * at(i0, j0 + 1)[c] + a * b * at(i0 + 1, j0 + 1)[c]);
  }
  return r;
}

struct Weave {
  float scale = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float angle = 0.0f;
};

// Where texel (gx, gy) samples; empty when that is outside the picture, or so close to its border
// that float rounding may put it on either side.
std::optional<std::pair<double, double>> sample_position(const Weave& p, int gx, int gy, int w, int h) {
  const double aspect = static_cast<double>(w) / h;
  double u = static_cast<double>(gx) / w - 0.5;
  double v = (static_cast<double>(gy) / h - 0.5) / aspect;
  u *= p.scale;
  v *= p.scale;
  const double ru = std::cos(p.angle) * u + std::sin(p.angle) * v;
  const double rv = -std::sin(p.angle) * u + std::cos(p.angle) * v;
  const double s = ru + p.x + 0.5;
  const double t = rv * aspect + p.y + 0.5;
  const double margin = 1e-5;
  if (std::fabs(s) < margin || std::fabs(s - 1) < margin || std::fabs(t) < margin || std::fabs(t - 1) < margin) {
    return std::nullopt;
  }
  return std::make_pair(s, t);
}

struct WeaveCase {
  std::string name;
  Weave weave;
};

class GateWeaveTest : public GpuTest, public ::testing::WithParamInterface<WeaveCase> {
 protected:
  static constexpr int kWidth = 24;
  static constexpr int kHeight = 16;

  std::vector<Pixel> picture() const {
    std::vector<Pixel> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels.push_back({x / 23.0f, y / 15.0f, ((x * 7 + y * 3) % 11) / 10.0f, 0.25f + 0.5f * ((x + y) % 2)});
      }
    }
    return pixels;
  }

  std::vector<Pixel> run(const Weave& weave, const std::vector<Pixel>& input) {
    State state;
    state.gate_weave.scale = weave.scale;
    state.gate_weave.translate_x = weave.x;
    state.gate_weave.translate_y = weave.y;
    state.gate_weave.angle = weave.angle;
    // One texture as source and destination, as the in-place post filter runs the stage.
    auto texture = make_picture(queue_, input, kWidth);
    GateWeaveKernel(queue_, state, texture, texture).process();
    return read_picture(texture);
  }
};

TEST_P(GateWeaveTest, SamplesTheTransformedPositionAndClearsWhatLiesOutside) {
  const auto& weave = GetParam().weave;
  const auto input = picture();
  const auto out = run(weave, input);
  int outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto& got = out[y * kWidth + x];
      for (float c : got) ASSERT_FALSE(std::isnan(c));
      const auto position = sample_position(weave, x, y, kWidth, kHeight);
      if (!position) continue;
      const auto [s, t] = *position;
      Pixel expected{0.0f, 0.0f, 0.0f, 0.0f};
      if (s < 0 || s > 1 || t < 0 || t > 1) {
        ++outside;
      } else {
        expected = linear_read(input, kWidth, kHeight, s, t);
      }
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], expected[c], 2e-3f) << "texel " << x << ", " << y << " channel " << c;
      }
    }
  }
  if (weave.scale > 1.0f || (weave.scale == 1.0f && weave.x != 0.0f)) {
    EXPECT_GT(outside, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GateWeaveTest,
                         ::testing::Values(WeaveCase{"Still", {}},
                                           WeaveCase{"ShiftRightClearsTheRightEdge", {1.0f, 0.1f, 0.0f, 0.0f}},
                                           WeaveCase{"ShiftUpAndLeft", {1.0f, -0.07f, -0.12f, 0.0f}},
                                           WeaveCase{"ZoomInLeavesNoBorder", {0.9f, 0.02f, -0.02f, 0.01f}},
                                           WeaveCase{"ZoomOutClearsABorder", {1.2f, 0.0f, 0.0f, 0.0f}},
                                           WeaveCase{"Rotation", {0.95f, 0.0f, 0.0f, 0.05f}}),
                         [](const auto& info) { return info.param.name; });

// Without motion every texel is the mean of itself and its left, upper and upper-left
// neighbours: the sample lies on the corner between four texels.
TEST_F(GateWeaveTest, StillFrameAveragesTheUpperLeftCorner) {
  const auto input = picture();
  const auto out = run({}, input);
  auto at = [&](int x, int y) { return input[std::max(y, 0) * kWidth + std::max(x, 0)]; };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 4; ++c) {
        const float mean = (at(x, y)[c] + at(x - 1, y)[c] + at(x, y - 1)[c] + at(x - 1, y - 1)[c]) / 4.0f;
        EXPECT_NEAR(out[y * kWidth + x][c], mean, 2e-3f);
      }
    }
  }
}

// In the post filter the weave runs inside the in-place chain, on one texture as source and
// destination: the render equals the stage run on its own, and switching the tool off skips it.
TEST_F(GateWeaveTest, PostFilterRunsTheWeaveOnlyWhileItIsEnabled) {
  State state;
  state.input.include = state.input.camera.include = false;
  state.film.include = state.expand.include = state.print_options.include = false;
  state.grain_options.include = state.halation_options.include = state.bloom_options.include = false;
  state.vignette_options.include = state.film_damage.include = state.overscan.include = false;
  state.output.include = false;
  state.gate_weave.include = state.gate_weave.enabled = true;
  state.gate_weave.translate_x = 0.1f;
  state.gate_weave.angle = 0.02f;
  const auto input = picture();
  auto render = [&](const State& s) {
    auto source = make_picture(queue_, input, kWidth);
    auto destination = make_empty(queue_, kWidth, kHeight);
    processor::Film film(queue_, s);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    return read_picture(destination);
  };
  const auto alone = run({1.0f, 0.1f, 0.0f, 0.02f}, input);
  expect_near(render(state), alone, 1e-6f);
  state.gate_weave.enabled = false;
  expect_near(render(state), input, 1e-6f);
}

}  // namespace
}  // namespace lumivane::test
