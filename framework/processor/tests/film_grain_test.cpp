// The grain generator and the two grain stages: the derived values against their formulas, and
// the grain itself by its statistics over small frames with a fixed seed (the noise is seeded
// afresh at every launch).

#include "lumivane/processor/film_grain.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "film_test_support.hpp"
#include "lumivane/processor/film_grain_generator.hpp"
#include "lumivane/processor/scan_grain.hpp"

namespace lumivane::test {
namespace {

struct Statistics {
  std::array<double, 3> mean{};
  std::array<double, 3> deviation{};
  double alpha_min = 1e9;
  double alpha_max = -1e9;
  double min = 1e9;
  double max = -1e9;
};

Statistics statistics(const std::vector<Pixel>& pixels) {
  Statistics s;
  for (const auto& p : pixels) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_FALSE(std::isnan(p[c]));
      s.mean[c] += p[c];
      s.min = std::min<double>(s.min, p[c]);
      s.max = std::max<double>(s.max, p[c]);
    }
    s.alpha_min = std::min<double>(s.alpha_min, p[3]);
    s.alpha_max = std::max<double>(s.alpha_max, p[3]);
  }
  for (auto& m : s.mean) m /= static_cast<double>(pixels.size());
  for (const auto& p : pixels) {
    for (int c = 0; c < 3; ++c) s.deviation[c] += (p[c] - s.mean[c]) * (p[c] - s.mean[c]);
  }
  for (auto& d : s.deviation) d = std::sqrt(d / static_cast<double>(pixels.size()));
  return s;
}

double correlation(const std::vector<Pixel>& pixels, int a, int b) {
  const auto s = statistics(pixels);
  double sum = 0.0;
  for (const auto& p : pixels) sum += (p[a] - s.mean[a]) * (p[b] - s.mean[b]);
  return sum / static_cast<double>(pixels.size()) / (s.deviation[a] * s.deviation[b]);
}

std::vector<Pixel> flat(std::size_t count, float value, float alpha = 1.0f) {
  return std::vector<Pixel>(count, Pixel{value, value, value, alpha});
}

// ---- Derived values -------------------------------------------------------------------------

TEST(GrainValues, GeneratorOptionsFollowTheGrainRecord) {
  states::Grain g;
  auto o = FilmGrainGenerator::options_for(g);
  EXPECT_EQ(o.is_clustered, 1u);
  EXPECT_EQ(o.colored, 1u);
  EXPECT_FLOAT_EQ(o.cluster_size, 1.6f);
  EXPECT_FLOAT_EQ(o.scale, 1.0f);
  EXPECT_FLOAT_EQ(o.color, 0.5f);
  EXPECT_FLOAT_EQ(o.rotation, 1.0f);
  g.scale.value = 48.0f;
  g.is_colored = false;
  o = FilmGrainGenerator::options_for(g);
  EXPECT_FLOAT_EQ(o.scale, 1.4f);
  EXPECT_FLOAT_EQ(o.color, 1.0f);
  g.scale.value = 0.1f;
  EXPECT_FLOAT_EQ(FilmGrainGenerator::options_for(g).scale, 0.5f);
}

TEST(GrainValues, CurveKeepsAFloorAndCanvasScaleFollowsTheOutput) {
  EXPECT_FLOAT_EQ(grain::curve({0.0f, 0.0f, 100.0f}), 0.2f);
  EXPECT_FLOAT_EQ(grain::curve({100.0f, 0.0f, 100.0f}), 1.0f);
  EXPECT_FLOAT_EQ(grain::norm({5.0f, 5.0f, 5.0f}), 5.0f);  // a degenerate range divides by nothing
  const states::CanvasSize canvas;
  EXPECT_NEAR(grain::canvas_scale(canvas, 1920, 1080), 3100.0f / 1080.0f, 1e-5f);
  EXPECT_FLOAT_EQ(grain::canvas_scale(canvas, 5200, 3100), 1.0f);
}

TEST_F(GpuTest, GrainStagesDeriveTheirRadiiAndScales) {
  State state;
  const FilmGrainKernel film(queue_, state, nullptr, nullptr);
  const float e = 3100.0f / 1080.0f;
  const float a = 0.2f;
  // norm(scale) is 1 at the slider's start; resolution 75 of 100..0 maps to 0.1 + 15.9 x 0.25.
  const float factor = 0.1f + 15.9f * 0.25f;
  EXPECT_NEAR(film.softening_radius(1920, 1080), factor / e * 1.6f * (0.3f * a * a + 0.7f * a + 0.05f), 1e-5f);
  state.grain_options.resolution_type = 1;
  EXPECT_NEAR(FilmGrainKernel(queue_, state, nullptr, nullptr).softening_radius(1920, 1080),
              factor / e * 1.2f * (0.3f * a * a + 0.7f * a + 0.05f), 1e-5f);
  state.grain_options.amount.value = 0.0f;
  EXPECT_GT(FilmGrainKernel(queue_, state, nullptr, nullptr).softening_radius(1920, 1080), 0.0f);

  const ScanGrainKernel scan(queue_, State{}, nullptr, nullptr);
  EXPECT_FLOAT_EQ(scan.kernel_scale(1920, 1080), 2.4f);
  EXPECT_FLOAT_EQ(scan.kernel_scale(3840, 2160), 4.8f);
  EXPECT_NEAR(scan.softening_radius(1920, 1080), factor / e * 1.87f * grain::curve({20.0f, 0.0f, 100.0f}), 1e-5f);
}

// ---- Generator ------------------------------------------------------------------------------

class GrainGeneratorTest : public GpuTest {
 protected:
  std::vector<Pixel> generate(const FilmGrainGenerator::Options& options, float grey = 0.5f) {
    auto source = make_picture(queue_, flat(16 * 16, grey), 16);
    auto grain = make_empty(queue_, 64, 64);
    FilmGrainGenerator(queue_, options, source, grain).process();
    return read_picture(grain);
  }
};

TEST_F(GrainGeneratorTest, GrainIsCentredOnHalfAndOpaque) {
  film_grain_seed(7);
  for (const float grey : {0.0f, 0.5f, 1.0f}) {
    const auto s = statistics(generate(FilmGrainGenerator::options_for(states::Grain{}), grey));
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(s.mean[c], 0.5, 0.08) << "grey " << grey << " channel " << c;
      EXPECT_GT(s.deviation[c], 0.02) << "grey " << grey << " channel " << c;
      EXPECT_LT(s.deviation[c], 1.5) << "grey " << grey << " channel " << c;
    }
    EXPECT_EQ(s.alpha_min, 1.0);
    EXPECT_EQ(s.alpha_max, 1.0);
  }
}

TEST_F(GrainGeneratorTest, EveryLaunchGivesNewGrainAndTheSeedRepeatsIt) {
  const auto options = FilmGrainGenerator::options_for(states::Grain{});
  film_grain_seed(11);
  const auto first = generate(options);
  const auto second = generate(options);
  film_grain_seed(11);
  const auto again = generate(options);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, again);
}

TEST_F(GrainGeneratorTest, ColourAmountPullsGreenAndBlueTowardsRed) {
  film_grain_seed(3);
  states::Grain g;
  g.color.value = 0.0f;
  const auto mono = generate(FilmGrainGenerator::options_for(g));
  for (const auto& p : mono) {
    ASSERT_EQ(p[1], p[0]);
    ASSERT_EQ(p[2], p[0]);
  }
  g.is_colored = false;  // the most coloured grain
  const auto coloured = generate(FilmGrainGenerator::options_for(g));
  EXPECT_LT(correlation(coloured, 0, 1), 0.9);
  EXPECT_LT(correlation(coloured, 0, 2), 0.9);
}

// ---- Stages ---------------------------------------------------------------------------------

// A small canvas keeps the grain texture small on the CPU device.
State small_canvas_state(int type) {
  State state;
  state.grain_options.canvas_size = {96.0f, 64.0f};
  state.grain_options.type = type;
  state.grain_options.amount.value = 60.0f;
  return state;
}

struct StageCase {
  std::string name;
  int type;
  int resolution_type;
};

class GrainStageTest : public GpuTest, public ::testing::WithParamInterface<StageCase> {
 protected:
  std::vector<Pixel> run(const State& state, const std::vector<Pixel>& input, std::size_t width) {
    auto source = make_picture(queue_, input, width);
    auto destination = make_empty(queue_, width, input.size() / width);
    if (state.grain_options.type == 0) {
      FilmGrainKernel(queue_, state, source, destination).process();
    } else {
      ScanGrainKernel(queue_, state, source, destination).process();
    }
    return read_picture(destination);
  }
};

TEST_P(GrainStageTest, GrainsAMidGreyAroundItselfWithinTheUnitRange) {
  const auto& p = GetParam();
  film_grain_seed(5);
  scan_grain_seed(5);
  auto state = small_canvas_state(p.type);
  state.grain_options.resolution_type = p.resolution_type;
  const auto out = run(state, flat(48 * 32, 0.5f), 48);
  const auto s = statistics(out);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(s.mean[c], 0.5, 0.05) << "channel " << c;
    EXPECT_GT(s.deviation[c], 0.002) << "channel " << c;
  }
  EXPECT_GE(s.min, 0.0);
  EXPECT_LE(s.max, 1.0);
  EXPECT_EQ(s.alpha_min, 1.0);
  EXPECT_EQ(s.alpha_max, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Stages, GrainStageTest,
                         ::testing::Values(StageCase{"FilmGrainOptical", 0, 0}, StageCase{"FilmGrainBlurred", 0, 1},
                                           StageCase{"ScanGrainOptical", 1, 0}, StageCase{"ScanGrainBlurred", 1, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(GrainStageTest, ValuesOutsideTheUnitRangeAndNaNComeOutClampedAndFinite) {
  const std::vector<Pixel> input{{-0.5f, 2.0f, std::nanf(""), 1.0f},
                                 {1.5f, -3.0f, 0.5f, 1.0f},
                                 {0.2f, 0.4f, 0.6f, 1.0f},
                                 {4.0f, 4.0f, 4.0f, 1.0f}};
  for (const int type : {0, 1}) {
    const auto s = statistics(run(small_canvas_state(type), input, 2));
    EXPECT_GE(s.min, 0.0) << "type " << type;
    EXPECT_LE(s.max, 1.0) << "type " << type;
  }
}

TEST_F(GrainStageTest, ScanGrainAlphaIsAlwaysOpaque) {
  const auto s = statistics(run(small_canvas_state(1), flat(16 * 8, 0.3f, 0.25f), 16));
  EXPECT_EQ(s.alpha_min, 1.0);
  EXPECT_EQ(s.alpha_max, 1.0);
}

// The overscan mask multiplies the grain: a black mask turns the grain into black, which the
// overlay blend darkens the picture with; a 1 x 1 mask stands for none.
TEST_F(GrainStageTest, FilmGrainHonoursARealOverscanMaskOnly) {
  film_grain_seed(9);
  const auto state = small_canvas_state(0);
  const auto input = flat(16 * 8, 0.4f);
  auto source = make_picture(queue_, input, 16);
  auto destination = make_empty(queue_, 16, 8);
  FilmGrainKernel stage(queue_, state, source, destination);
  stage.set_overscan_mask(make_picture(queue_, flat(1, 0.0f), 1));
  stage.process();
  EXPECT_NEAR(statistics(read_picture(destination)).mean[0], 0.4, 0.05);
  stage.set_overscan_mask(make_picture(queue_, flat(16 * 8, 0.0f), 16));
  stage.process();
  EXPECT_LT(statistics(read_picture(destination)).mean[0], 0.3);
}

}  // namespace
}  // namespace lumivane::test
