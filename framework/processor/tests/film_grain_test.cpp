// The grain generator and the two grain stages: the derived values against their formulas, and
// the grain itself by its statistics over small frames with a fixed seed (the noise is seeded
// afresh at every launch).

#include "lumivane/processor/film_grain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <random>
#include <string>

#include "film_test_support.hpp"
#include "grain_reference.hpp"
#include "lumivane/processor/film_grain_generator.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/processor/scan_grain.hpp"
#include "support/queue_caches.hpp"

namespace lumivane::test {
namespace {

// Min and max cover the colour channels only; alpha has its own pair. The 1e9 starting values lie
// outside anything these tests produce, so the first pixel replaces them.
struct Statistics {
  std::array<double, 3> mean{};
  std::array<double, 3> deviation{};
  double alpha_min = 1e9;
  double alpha_max = -1e9;
  double min = 1e9;
  double max = -1e9;
};

// Works in two passes, because the deviations need the finished means. The deviation divides by n,
// not n - 1, which correlation() below relies on when it normalises its covariance.
Statistics statistics(const std::vector<Pixel>& pixels) {
  Statistics s;
  for (const auto& p : pixels) {
    for (int c = 0; c < 3; ++c) {
      // A NaN would slip past the range checks: std::min and std::max keep the running value when
      // the comparison with NaN is false. Failing here makes every caller check for NaN as well.
      EXPECT_FALSE(std::isnan(p[c]));
      s.mean[c] += p[c];
      s.min = std::min<double>(s.min, p[c]);
      s.max = std::max<double>(s.max, p[c]);
    }
    s.alpha_min = std::min<double>(s.alpha_min, p[3]);
    s.alpha_max = std::max<double>(s.alpha_max, p[3]);
  }
  // An empty vector divides zero by zero and turns every mean into NaN, so callers pass at least
  // one pixel.
  for (auto& m : s.mean) m /= static_cast<double>(pixels.size());
  for (const auto& p : pixels) {
    for (int c = 0; c < 3; ++c) s.deviation[c] += (p[c] - s.mean[c]) * (p[c] - s.mean[c]);
  }
  for (auto& d : s.deviation) d = std::sqrt(d / static_cast<double>(pixels.size()));
  return s;
}

// Every pair of colour channels: grain that shares its noise between any two of them fails.
constexpr std::array<std::array<int, 2>, 3> kChannelPairs{{{0, 1}, {0, 2}, {1, 2}}};

// Pearson correlation of two channels, from 1 for identical grain to about 0 for independent
// grain. A channel without any spread divides by zero; the NaN that results fails an EXPECT_LT
// instead of passing it.
double correlation(const std::vector<Pixel>& pixels, int a, int b) {
  const auto s = statistics(pixels);
  double sum = 0.0;
  for (const auto& p : pixels) sum += (p[a] - s.mean[a]) * (p[b] - s.mean[b]);
  return sum / static_cast<double>(pixels.size()) / (s.deviation[a] * s.deviation[b]);
}

// Uniform grey leaves the grain as the only source of variation, so a deviation measured on the
// output belongs to the grain alone.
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
  // Moves two fields at once: the larger grain scale raises the generator's scale to 1.4, and
  // switching the colour amount off replaces the record's 0.5 by 1, which gives each channel its
  // own grain.
  g.scale.value = 48.0f;
  g.is_colored = false;
  o = FilmGrainGenerator::options_for(g);
  EXPECT_FLOAT_EQ(o.scale, 1.4f);
  EXPECT_FLOAT_EQ(o.color, 1.0f);
  // At the low end of the slider the generator's scale stops at 0.5.
  g.scale.value = 0.1f;
  EXPECT_FLOAT_EQ(FilmGrainGenerator::options_for(g).scale, 0.5f);
}

TEST(GrainValues, CurveKeepsAFloorAndCanvasScaleFollowsTheOutput) {
  // The floor of 0.2 means an amount of zero still yields a positive curve value. The softening
  // radius is built on such a value, which is why it stays above zero in the next test.
  EXPECT_FLOAT_EQ(grain::curve({0.0f, 0.0f, 100.0f}), 0.2f);
  EXPECT_FLOAT_EQ(grain::curve({100.0f, 0.0f, 100.0f}), 1.0f);
  EXPECT_FLOAT_EQ(grain::norm({5.0f, 5.0f, 5.0f}), 5.0f);  // a degenerate range divides by nothing
  const states::CanvasSize canvas;
  // For a 1920 x 1080 output the width ratio is 5200 / 1920 = 2.708 and the height ratio 3100 /
  // 1080 = 2.870; the expected scale is the second one.
  EXPECT_NEAR(grain::canvas_scale(canvas, 1920, 1080), 3100.0f / 1080.0f, 1e-5f);
  EXPECT_FLOAT_EQ(grain::canvas_scale(canvas, 5200, 3100), 1.0f);
}

TEST_F(GpuTest, GrainStagesDeriveTheirRadiiAndScales) {
  State state;
  // The null textures are enough here, since only the derived values are asked for and nothing is
  // processed.
  const FilmGrainKernel film(queue_, state, nullptr, nullptr);
  const float e = 3100.0f / 1080.0f;
  const float a = 0.2f;
  // norm(scale) is 1 at the slider's start; resolution 75 of 100..0 maps to 0.1 + 15.9 x 0.25.
  const float factor = 0.1f + 15.9f * 0.25f;
  // Worked through: factor is 4.075 and e is 2.870, so factor / e is 1.420; the amount polynomial
  // at 0.2 is 0.012 + 0.14 + 0.05 = 0.202. Times 1.6 this gives about 0.459 texel. At UHD e halves
  // and the radius doubles to about 0.918, the two cases the softening tests further down are
  // built on.
  EXPECT_NEAR(film.softening_radius(1920, 1080), factor / e * 1.6f * (0.3f * a * a + 0.7f * a + 0.05f), 1e-5f);
  // The other resolution type swaps the factor 1.6 for 1.2 and leaves the rest of the formula
  // alone, which gives about 0.344 texel.
  state.grain_options.resolution_type = 1;
  EXPECT_NEAR(FilmGrainKernel(queue_, state, nullptr, nullptr).softening_radius(1920, 1080),
              factor / e * 1.2f * (0.3f * a * a + 0.7f * a + 0.05f), 1e-5f);
  // With the amount at zero the constant 0.05 and the curve's floor still leave some softening.
  state.grain_options.amount.value = 0.0f;
  EXPECT_GT(FilmGrainKernel(queue_, state, nullptr, nullptr).softening_radius(1920, 1080), 0.0f);

  const ScanGrainKernel scan(queue_, State{}, nullptr, nullptr);
  // The kernel scale grows in proportion to the output: twice the width and height give 2.4 x 2 =
  // 4.8.
  EXPECT_FLOAT_EQ(scan.kernel_scale(1920, 1080), 2.4f);
  EXPECT_FLOAT_EQ(scan.kernel_scale(3840, 2160), 4.8f);
  EXPECT_NEAR(scan.softening_radius(1920, 1080), factor / e * 1.87f * grain::curve({20.0f, 0.0f, 100.0f}), 1e-5f);
}

// ---- Generator ------------------------------------------------------------------------------

class GrainGeneratorTest : public GpuTest {
 protected:
  // Runs the generator once over a flat 16 x 16 source into a 64 x 64 grain texture. Each call is
  // a launch of its own and takes the next noise seed, so a test that needs repeatable grain calls
  // film_grain_seed first.
  std::vector<Pixel> generate(const FilmGrainGenerator::Options& options, float grey = 0.5f) {
    auto source = make_picture(queue_, flat(16 * 16, grey), 16);
    auto grain = make_empty(queue_, 64, 64);
    FilmGrainGenerator(queue_, options, source, grain).process();
    return read_picture(grain);
  }
};

TEST_F(GrainGeneratorTest, GrainIsCentredOnHalfAndOpaque) {
  film_grain_seed(7);
  // Black, mid grey and white are all tried because the generator mixes the source's brightness
  // into the grain; the centre and the spread have to hold at the ends of the range too.
  for (const float grey : {0.0f, 0.5f, 1.0f}) {
    const auto s = statistics(generate(FilmGrainGenerator::options_for(states::Grain{}), grey));
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(s.mean[c], 0.5, 0.08) << "grey " << grey << " channel " << c;
      // The lower bound catches a generator that writes a flat canvas, the upper one noise that
      // has run out of scale.
      EXPECT_GT(s.deviation[c], 0.02) << "grey " << grey << " channel " << c;
      EXPECT_LT(s.deviation[c], 1.5) << "grey " << grey << " channel " << c;
    }
    EXPECT_EQ(s.alpha_min, 1.0);
    EXPECT_EQ(s.alpha_max, 1.0);
  }
}

TEST_F(GrainGeneratorTest, EveryLaunchGivesNewGrainAndTheSeedRepeatsIt) {
  const auto options = FilmGrainGenerator::options_for(states::Grain{});
  // The seed restarts the sequence of draws. The first and second launches take successive draws
  // and differ; after seeding with 11 again the third launch takes the same draw as the first, and
  // its pixels must match exactly.
  film_grain_seed(11);
  const auto first = generate(options);
  const auto second = generate(options);
  film_grain_seed(11);
  const auto again = generate(options);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, again);
}

// The look of the grain, measured on a canvas over a grey ramp: per luminance zone the mean and
// deviation of each channel, how far each channel follows each other, and how red correlates with its
// neighbours 1 to 4 texels away along rows and columns.
struct Look {
  static constexpr int kZones = 5;
  static constexpr int kLags = 4;
  std::array<std::array<double, 3>, kZones> mean{};
  std::array<std::array<double, 3>, kZones> deviation{};
  std::array<double, kChannelPairs.size()> colour{};  // correlation of each pair of channels
  std::array<double, kLags> along_rows{};
  std::array<double, kLags> along_columns{};

  // Adds a weighted share of another measurement. With weights that sum to 1, such as 1/4 for each
  // of four seeds, a Look that starts at zero ends up as their average.
  void add(const Look& o, double weight) {
    for (int z = 0; z < kZones; ++z) {
      for (int c = 0; c < 3; ++c) {
        mean[z][c] += weight * o.mean[z][c];
        deviation[z][c] += weight * o.deviation[z][c];
      }
    }
    for (std::size_t i = 0; i < colour.size(); ++i) colour[i] += weight * o.colour[i];
    for (int l = 0; l < kLags; ++l) {
      along_rows[l] += weight * o.along_rows[l];
      along_columns[l] += weight * o.along_columns[l];
    }
  }
};

// ramp_luma() and measure() both index with these sizes, so any grain handed to measure() must be
// exactly 768 x 432 texels stored row by row.
constexpr int kCanvasWidth = 768;
constexpr int kCanvasHeight = 432;
constexpr int kRampWidth = 64;

// The grey ramp's value at each canvas texel, bilinearly resampled as the generator samples it.
std::vector<float> ramp_luma() {
  // The ramp varies along x only, so one value is worked out per column and copied down all rows.
  std::vector<float> luma(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight);
  for (int x = 0; x < kCanvasWidth; ++x) {
    // Maps the canvas column onto the ramp's 64 texels. The last column, x = 767, gives 63 - 0.1 =
    // 62.9, which blends texels 62 and 63 by 0.9 and yields 62.9 / 63 = 0.998. The offset has to
    // match the generator's sampling, otherwise the reference grain sees a different brightness
    // from the device.
    const float u = static_cast<float>(x) / (kCanvasWidth - 1) * (kRampWidth - 1) - 0.1f;
    const float left = std::clamp(std::floor(u), 0.0f, kRampWidth - 1.0f);
    const float right = std::min(left + 1.0f, kRampWidth - 1.0f);
    const float f = std::clamp(u - std::floor(u), 0.0f, 1.0f);
    const float value = (left + (right - left) * f) / (kRampWidth - 1);
    for (int y = 0; y < kCanvasHeight; ++y) luma[static_cast<std::size_t>(y) * kCanvasWidth + x] = value;
  }
  return luma;
}

// Gathers zone sums in one pass, then the whole-canvas variance and covariances in a second, then
// the lagged products of red. Grain is measured as its distance from 0.5. A zone without texels
// would divide by zero; the ramp runs from near 0 to near 1 and fills all five.
Look measure(const std::vector<std::array<float, 3>>& grain, const std::vector<float>& luma) {
  Look look;
  std::array<std::array<double, 3>, Look::kZones> sum{}, square{};
  std::array<double, Look::kZones> count{};
  std::array<double, 3> total{};
  for (std::size_t i = 0; i < grain.size(); ++i) {
    // A luma of 0.39 gives 1.95 and falls in zone 1. A luma of exactly 1 would give 5, one past
    // the end, so it is held in the last zone.
    const int z = std::min(Look::kZones - 1, static_cast<int>(luma[i] * Look::kZones));
    count[z] += 1.0;
    for (int c = 0; c < 3; ++c) {
      const double v = grain[i][c] - 0.5;
      sum[z][c] += v;
      square[z][c] += v * v;
      total[c] += v;
    }
  }
  for (int z = 0; z < Look::kZones; ++z) {
    for (int c = 0; c < 3; ++c) {
      look.mean[z][c] = sum[z][c] / count[z];
      // Variance as the mean of the squares less the square of the mean, which spares a second
      // pass over each zone.
      look.deviation[z][c] = std::sqrt(square[z][c] / count[z] - look.mean[z][c] * look.mean[z][c]);
    }
  }
  const double n = static_cast<double>(grain.size());
  std::array<double, 3> m{}, var{};
  for (int c = 0; c < 3; ++c) m[c] = total[c] / n;
  std::array<double, kChannelPairs.size()> covariance{};
  for (const auto& g : grain) {
    for (int c = 0; c < 3; ++c) var[c] += (g[c] - 0.5 - m[c]) * (g[c] - 0.5 - m[c]);
    for (std::size_t i = 0; i < kChannelPairs.size(); ++i) {
      const auto [a, b] = kChannelPairs[i];
      covariance[i] += (g[a] - 0.5 - m[a]) * (g[b] - 0.5 - m[b]);
    }
  }
  for (std::size_t i = 0; i < kChannelPairs.size(); ++i) {
    const auto [a, b] = kChannelPairs[i];
    // Both the covariance and the variances are plain sums over the same texels, so the division
    // by n cancels and is left out.
    look.colour[i] = covariance[i] / std::sqrt(var[a] * var[b]);
  }
  // Only m[0] is subtracted, the mean of red over the whole canvas and not per zone, to match
  // var[0], which the lagged sums are divided by.
  const auto red = [&](int x, int y) { return grain[static_cast<std::size_t>(y) * kCanvasWidth + x][0] - 0.5 - m[0]; };
  for (int lag = 1; lag <= Look::kLags; ++lag) {
    double rows = 0.0, columns = 0.0, rows_n = 0.0, columns_n = 0.0;
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        // Pairs that would reach past the edge are skipped, not wrapped, so the number of pairs
        // shrinks with the lag: along rows at lag 4 there are 764 x 432. The pairs are counted
        // separately for that reason.
        if (x + lag < kCanvasWidth) rows += red(x, y) * red(x + lag, y), rows_n += 1.0;
        if (y + lag < kCanvasHeight) columns += red(x, y) * red(x, y + lag), columns_n += 1.0;
      }
    }
    // The mean product over the existing pairs divided by the variance per texel; grain without
    // any structure gives about 0, broad soft grain stays near 1 over several lags.
    look.along_rows[lag - 1] = rows / rows_n / (var[0] / n);
    look.along_columns[lag - 1] = columns / columns_n / (var[0] / n);
  }
  return look;
}

// The same draw the generator makes after film_grain_seed(seed).
float first_draw(std::uint32_t seed) {
  // Engine, distribution and the narrowing from double to float all have to match the generator's,
  // or the reference would start from other noise. It equals only the first draw after seeding, so
  // nothing else may launch the generator in between.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> distribution(0.0, 1.0);
  return static_cast<float>(distribution(engine));
}

// The canvas a generator writes, read back as pixels (alpha 1 for planes, which have none): a
// texture of full float precision, or the planes of half floats a CPU device keeps.
std::vector<Pixel> generated_canvas(const void* queue, const FilmGrainGenerator::Options& options,
                                    const std::shared_ptr<TextureHolder>& source, std::uint32_t width,
                                    std::uint32_t height, bool planes) {
  if (!planes) {
    auto canvas = make_empty(queue, width, height);
    FilmGrainGenerator(queue, options, source, canvas).process();
    return read_picture(canvas);
  }
  // The length comes from GrainPlanes itself, so this helper need not know how rows are padded; it
  // recovers the pitch from the buffer's size afterwards.
  const GrainPlanes canvas{MemoryHolder::Make(queue, nullptr, GrainPlanes::length(width, height)), width, height};
  FilmGrainGenerator(queue, options, source, canvas).process();
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(canvas.bits->get_contents(bytes));
  // Total bytes over three planes of two-byte values and the number of rows give the texels stored
  // per row. For a height of 432, 1990656 bytes / (3 x 2 x 432) is a pitch of 768.
  const std::size_t pitch = bytes.size() / (3 * sizeof(cv::float16_t) * height);
  EXPECT_EQ(pitch % 8, 0u) << "a row holds whole runs";
  const auto* halves = reinterpret_cast<const cv::float16_t*>(bytes.data());
  std::vector<Pixel> pixels;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // Red fills the first pitch x height values, green the next and blue the last. Stepping by
      // pitch but reading only width texels drops the padding at the end of each row.
      const std::size_t at = y * pitch + x;
      const std::size_t plane = pitch * height;
      pixels.push_back({static_cast<float>(halves[at]), static_cast<float>(halves[at + plane]),
                        static_cast<float>(halves[at + 2 * plane]), 1.0f});
    }
  }
  return pixels;
}

class GrainLookTest : public GpuTest, public ::testing::WithParamInterface<bool> {};

// Compares statistics, not texels, between the device's grain and the CPU reference. Both are fed
// the same options, the same first draw and the same ramp for each seed, and both are averaged
// over the same four seeds.
TEST_P(GrainLookTest, KeepsTheLookOfTheFirstGenerator) {
  std::vector<Pixel> ramp_pixels;
  // Four identical rows, so the source's brightness depends on x alone, as ramp_luma() assumes.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < kRampWidth; ++x) {
      const float v = static_cast<float>(x) / (kRampWidth - 1);
      ramp_pixels.push_back({v, v, v, 1.0f});
    }
  }
  const auto source = make_picture(queue_, ramp_pixels, kRampWidth);
  const auto luma = ramp_luma();
  states::Grain record;
  const auto options = FilmGrainGenerator::options_for(record);
  const grain_reference::Options reference{options.cluster_size, options.scale, options.color, options.rotation};

  Look expected, actual;
  const std::uint32_t seeds[] = {1, 2, 3, 4};
  for (const auto seed : seeds) {
    // Seeded inside the loop and right before the launch, so that the generator's draw is the one
    // first_draw(seed) returns below.
    film_grain_seed(seed);
    std::vector<std::array<float, 3>> device;
    for (const auto& p : generated_canvas(queue_, options, source, kCanvasWidth, kCanvasHeight, GetParam())) {
      device.push_back({p[0], p[1], p[2]});
    }
    actual.add(measure(device, luma), 1.0 / std::size(seeds));
    const auto reference_grain =
        grain_reference::generate(reference, first_draw(seed), kCanvasWidth, kCanvasHeight, luma);
    expected.add(measure(reference_grain, luma), 1.0 / std::size(seeds));
  }
  // Tolerances: well above the spread between seeds, well below what a changed noise, colour mix
  // or brightness mix moves.
  for (int z = 0; z < Look::kZones; ++z) {
    for (int c = 0; c < 3; ++c) {
      // Means are compared by difference because they lie close to zero, where a ratio would blow
      // up; deviations are compared by ratio, so 3 percent means the same in zones of weak and
      // strong grain.
      EXPECT_NEAR(actual.mean[z][c], expected.mean[z][c], 0.01) << "zone " << z << " channel " << c;
      EXPECT_NEAR(actual.deviation[z][c] / expected.deviation[z][c], 1.0, 0.03) << "zone " << z << " channel " << c;
    }
  }
  for (std::size_t i = 0; i < kChannelPairs.size(); ++i) {
    EXPECT_NEAR(actual.colour[i], expected.colour[i], 0.03)
        << "channels " << kChannelPairs[i][0] << " and " << kChannelPairs[i][1];
  }
  for (int l = 0; l < Look::kLags; ++l) {
    EXPECT_NEAR(actual.along_rows[l], expected.along_rows[l], 0.02) << "lag " << l + 1;
    EXPECT_NEAR(actual.along_columns[l], expected.along_columns[l], 0.02) << "lag " << l + 1;
  }
}

// Bool() runs the test with false, the texture, and with true, the planes.
INSTANTIATE_TEST_SUITE_P(Canvases, GrainLookTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Planes" : "Image"; });

// ---- Resampler and softening -----------------------------------------------------------------

// A picture of `count` pixels whose channels take many values in and around [0, 1].
std::vector<Pixel> varied(std::size_t count, float phase) {
  // Each channel steps by a different amount and wraps at a different value, so the channels do
  // not move together. Red spans -0.1 to 1.2 and so leaves the unit range at both ends, blue
  // reaches 1.1, and alpha stays between 0.25 and 1. The phase makes the picture, the grain and
  // the mask differ.
  std::vector<Pixel> pixels;
  for (std::size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) + phase;
    pixels.push_back({std::fmod(t * 0.137f, 1.3f) - 0.1f, std::fmod(t * 0.071f + 0.3f, 1.0f),
                      std::fmod(t * 0.211f + 0.6f, 1.1f), 0.25f + std::fmod(t * 0.05f, 0.75f)});
  }
  return pixels;
}

// The resampler's formula on the CPU, pixel by pixel.
std::vector<Pixel> resampled(const std::vector<Pixel>& in, std::size_t width, const std::vector<Pixel>& grain,
                             std::size_t grain_width, const std::vector<Pixel>* mask, float scale, float amount,
                             float shadows, float midtones, float highlights) {
  const std::size_t height = in.size() / width;
  const std::size_t grain_height = grain.size() / grain_width;
  // The first pixel maps to 0 and the last to exactly 1. A side of one pixel would divide by zero
  // and maps to 0 instead.
  const auto coord = [](std::size_t i, std::size_t n) {
    return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
  };
  const auto luma = [](float r, float g, float b) { return r * 0.2125f + g * 0.7154f + b * 0.0721f; };
  // A bell of width 0.2 around a tone. A mid grey of 0.5 seen from the shadows at 0 gets
  // exp(-3.125), about 0.044, so each tone range barely touches the next.
  const auto opacity = [](float l, float mu) { return std::exp(-0.5f * ((l - mu) / 0.2f) * ((l - mu) / 0.2f)); };
  const auto overlay = [](float base, float layer) {
    // A layer of 0.5 returns the base unchanged in both branches, which is why grain centred on
    // half neither brightens nor darkens. A layer of 0 turns any base up to 0.5 black.
    return std::clamp(base <= 0.5f ? 2.0f * base * layer : 1.0f - 2.0f * (1.0f - base) * (1.0f - layer), 0.0f, 1.0f);
  };
  std::vector<Pixel> out(in.size());
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      Pixel p = in[y * width + x];
      // Done before anything else, so a NaN counts as black in the luma, in the blend and in the
      // untouched share of the result.
      for (auto& v : p) v = std::isnan(v) ? 0.0f : v;
      // At scale 1 the last of 13 columns lands on 1 x 29 = 29, one past the grain's last texel,
      // and relies on the clamp below. At scale 2.2 it lands on 13, so the picture spans only part
      // of the grain and each grain texel covers more of it.
      const int gx = static_cast<int>(coord(x, width) * static_cast<float>(grain_width) / scale);
      const int gy = static_cast<int>(coord(y, height) * static_cast<float>(grain_height) / scale);
      std::array<float, 3> g{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // Clamped as a signed int before the cast: at the left edge gx + dx is -1, which as a
          // size_t would become a huge index.
          const auto cx = static_cast<std::size_t>(std::clamp(gx + dx, 0, static_cast<int>(grain_width) - 1));
          const auto cy = static_cast<std::size_t>(std::clamp(gy + dy, 0, static_cast<int>(grain_height) - 1));
          for (int c = 0; c < 3; ++c) g[c] += grain[cy * grain_width + cx][c] / 9.0f;
        }
      }
      float highlight_factor = 1.0f;
      if (mask) {
        const Pixel& m = (*mask)[y * width + x];
        // The mask scales the grain channel by channel, and its luma additionally weakens the
        // highlight blend. A white mask changes neither, as the luma weights add up to 1.
        for (int c = 0; c < 3; ++c) g[c] *= m[c];
        highlight_factor = luma(m[0], m[1], m[2]);
      }
      // Tone is taken from the input pixel once, so the three weights do not shift while the
      // blends below change the colour.
      const float l = luma(p[0], p[1], p[2]);
      const float ws = shadows * amount * opacity(l, 0.0f) * 2.0f;
      const float wm = midtones * amount * opacity(l, 0.5f);
      const float wh = highlights * amount * opacity(l, 1.0f) * highlight_factor * 2.0f;
      const float a = 0.5f + p[3] * 0.5f;
      Pixel result{};
      for (int c = 0; c < 3; ++c) {
        float v = p[c];
        // The three blends run in sequence, each on the result of the one before, so their order
        // is part of the formula. The max keeps a negative channel out of pow, which would return
        // NaN for it.
        v += (overlay(std::pow(std::max(v, 0.0f), 0.8f), g[c]) - v) * ws;
        v += (overlay(v, g[c]) - v) * wm;
        v += (overlay(v - 0.2f, g[c]) - v) * wh;
        // A weighted average of the grained value, with weight one half, and the original, with
        // weight alpha / 2. For an opaque pixel with v = 0.6 and p = 0.4 it gives 0.5; with alpha
        // 0.25 the divisor is 0.625 and the result 0.56, closer to the grained value.
        result[c] = std::clamp((v * 0.5f + p[c] * p[3] * 0.5f) / (a > 0.0f ? a : a + 1.0f), 0.0f, 1.0f);
      }
      result[3] = std::clamp(a, 0.0f, 1.0f);
      out[y * width + x] = result;
    }
  }
  return out;
}

// The name becomes the suffix of the test's name, so it must be unique and made of letters and
// digits.
struct ResamplerCase {
  std::string name;
  float scale;
  bool masked;
};

class GrainResamplerTest : public GpuTest, public ::testing::WithParamInterface<ResamplerCase> {};

// A width that leaves the last run of a row short, a grain texture of another shape, and a NaN.
TEST_P(GrainResamplerTest, LaysTheGrainOverThePictureByTone) {
  const auto& param = GetParam();
  constexpr std::size_t width = 13, height = 5, grain_width = 29;
  auto input = varied(width * height, 0.0f);
  // Green of the eighth pixel; the CPU formula replaces it by 0, and the kernel has to do the same
  // for the comparison to hold.
  input[7][1] = std::nanf("");
  auto grain = varied(grain_width * 11, 3.0f);
  const auto mask = varied(width * height, 7.0f);
  const float amount = 0.6f, shadows = 0.7f, midtones = 0.9f, highlights = 0.5f;
  auto destination = make_empty(queue_, width, height);
  Pass resampler(queue_, "kernel_film_grain_resampler", [&](CommandEncoder& encoder) {
    encoder.set(make_picture(queue_, grain, grain_width), 2);
    encoder.set(param.scale, 3);
    encoder.set(amount, 4);
    encoder.set(shadows, 5);
    encoder.set(midtones, 6);
    encoder.set(highlights, 7);
    // Without a mask the kernel gets a single white texel while the CPU formula gets none at all;
    // the two must agree.
    encoder.set(make_picture(queue_, param.masked ? mask : std::vector<Pixel>{{1.0f, 1.0f, 1.0f, 1.0f}},
                             param.masked ? width : 1),
                8);
  });
  resampler.process(make_picture(queue_, input, width), destination);
  expect_near(read_picture(destination),
              resampled(input, width, grain, grain_width, param.masked ? &mask : nullptr, param.scale, amount, shadows,
                        midtones, highlights),
              2e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrainResamplerTest,
                         ::testing::Values(ResamplerCase{"WholeCanvas", 1.0f, false},
                                           ResamplerCase{"EnlargedGrain", 2.2f, false},
                                           ResamplerCase{"Masked", 1.0f, true}),
                         [](const auto& info) { return info.param.name; });

// Separable B-spline softening with clamped edges on the CPU: rows, then columns.
std::vector<Pixel> softened(const std::vector<Pixel>& in, std::size_t width, const std::array<float, 4>& radius) {
  // Each channel is filtered with weights of its own. The row pass writes into a buffer of its
  // own, so the column pass reads only finished row results and never a half-filtered picture.
  const std::size_t height = in.size() / width;
  std::vector<Pixel> rows(in.size()), out(in.size());
  for (int c = 0; c < 4; ++c) {
    std::vector<float> w;
    make_bspline_weights(radius[c], w);
    const int half = static_cast<int>(w.size() / 2);
    const auto tap = [&](const std::vector<Pixel>& from, std::vector<Pixel>& to, bool vertical) {
      for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
          float sum = 0.0f;
          for (int k = 0; k < static_cast<int>(w.size()); ++k) {
            const auto along = [&](std::size_t at, std::size_t n) {
              // The offset is worked out in int because it goes below zero near the first pixels;
              // clamping then repeats the edge pixel instead of shrinking the sum of weights.
              return static_cast<std::size_t>(std::clamp(static_cast<int>(at) + k - half, 0, static_cast<int>(n) - 1));
            };
            const std::size_t sx = vertical ? x : along(x, width);
            const std::size_t sy = vertical ? along(y, height) : y;
            sum += w[static_cast<std::size_t>(k)] * from[sy * width + sx][c];
          }
          to[y * width + x][c] = sum;
        }
      }
    };
    tap(in, rows, false);
    tap(rows, out, true);
  }
  return out;
}

TEST_F(GpuTest, OpticalResolutionSoftensEachChannelByItsOwnRadius) {
  constexpr std::size_t width = 23, height = 19;
  const auto input = varied(width * height, 1.0f);
  using Radii = std::array<float, 4>;
  // The first set gives every channel a different radius, which a filter that applied one radius
  // to all would fail; the second softens the colours strongly in a picture of only 23 x 19, so
  // the clamped edges matter. Alpha has radius 0 in both.
  for (const auto& radius : {Radii{2.5f, 1.0f, 0.3f, 0.0f}, Radii{6.0f, 6.0f, 6.0f, 0.0f}}) {
    auto destination = make_empty(queue_, width, height);
    OpticalResolution(queue_, make_picture(queue_, input, width), destination, radius).process();
    expect_near(read_picture(destination), softened(input, width, radius), 1e-5f);
  }
}

TEST(GrainValues, SofteningKeepsOnlyTheTapsThatCarryWeight) {
  // At HD the default grain softens by about 0.46 texel: the centre tap alone, nothing to do.
  EXPECT_EQ(OpticalResolution::taps({0.46f, 0.46f, 0.46f, 0.0f}).size(), 1u);
  // Each tap holds one weight per channel. The outer weight above zero shows the neighbours really
  // count, and the sum of 1 keeps the brightness.
  const auto three = OpticalResolution::taps({0.92f, 0.92f, 0.92f, 0.0f});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_GT(three[0].v[0], 0.0f);
  EXPECT_FLOAT_EQ(three[0].v[0] + three[1].v[0] + three[2].v[0], 1.0f);
  EXPECT_EQ(three[0].v[3], 0.0f);  // alpha keeps its own value
  EXPECT_EQ(three[1].v[3], 1.0f);
}

// Where the softening reaches one texel each way (about 0.92 texel at UHD) the resampler softens
// the picture itself: the same as softening first, then resampling.
TEST_F(GpuTest, SoftenedResamplerSoftensThePictureOnTheWay) {
  constexpr std::size_t width = 13, height = 5, grain_width = 29;
  const auto input = varied(width * height, 2.0f);
  const auto grain = varied(grain_width * 11, 5.0f);
  const std::array<float, 4> radius{0.92f, 0.92f, 0.92f, 0.0f};
  const auto taps = OpticalResolution::taps(radius);
  // The kernel under test reads one neighbour on each side, so the radius has to yield exactly
  // three taps; stopping here avoids feeding it a buffer of another length.
  ASSERT_EQ(taps.size(), 3u);
  auto destination = make_empty(queue_, width, height);
  Pass resampler(queue_, "kernel_film_grain_softened_resampler", [&](CommandEncoder& encoder) {
    encoder.set(make_picture(queue_, grain, grain_width), 2);
    // Arguments 3 to 7 are grain scale, amount, shadows, midtones and highlights. They must equal
    // the values passed to resampled() below, in the same order.
    encoder.set(1.0f, 3);
    encoder.set(0.6f, 4);
    encoder.set(0.7f, 5);
    encoder.set(0.9f, 6);
    encoder.set(0.5f, 7);
    encoder.set(make_picture(queue_, {{1.0f, 1.0f, 1.0f, 1.0f}}, 1), 8);
    encoder.set(MemoryHolder::Make(queue_, taps.data(), taps.size() * sizeof(gpu::Float4)), 9);
  });
  resampler.process(make_picture(queue_, input, width), destination);
  expect_near(read_picture(destination),
              resampled(softened(input, width, radius), width, grain, grain_width, nullptr, 1.0f, 0.6f, 0.7f, 0.9f,
                        0.5f),
              2e-5f);
}

// A frame's canvas comes back to the next frame of its queue and description; a canvas in use is
// never handed out twice.
TextureDesc small_canvas() {
  // The fields not set here keep their defaults. Tests that need a mismatch change a copy, so
  // exactly the changed field tells the two descriptions apart.
  TextureDesc desc;
  desc.width = 40;
  desc.height = 24;
  desc.pixel_format = TextureDesc::rgba16float;
  return desc;
}

TEST_F(GpuTest, GrainCanvasesAreKeptBetweenFramesNeverShared) {
  auto& pool = impl::grain_canvas_pool::instance();
  // The pool is one instance shared by the whole process; emptying it first keeps canvases from
  // earlier tests from answering the requests below.
  pool.clear();
  const TextureDesc desc = small_canvas();
  TextureDesc other = desc;
  other.width = 41;

  auto first = pool.take(queue_, desc);
  auto second = pool.take(queue_, desc);
  EXPECT_NE(first, second);
  // The handle is moved away next, so the address is noted first. While the pool holds the canvas
  // it stays alive, and no new canvas can turn up at that address.
  const auto* kept = first.get();
  pool.give_back(std::move(first));
  EXPECT_NE(pool.take(queue_, other).get(), kept);
  auto again = pool.take(queue_, desc);
  EXPECT_EQ(again.get(), kept);
  // The canvas is still held by `again` and has not been given back, so the pool must produce
  // another.
  EXPECT_NE(pool.take(queue_, desc).get(), kept);

  // Only the most recently given back are kept: of one more than the pool keeps, the first goes.
  std::vector<std::shared_ptr<TextureHolder>> in_use;
  // Runs to kCapacity inclusive and so takes one canvas more than the pool keeps.
  for (std::size_t i = 0; i <= impl::grain_canvas_pool::kCapacity; ++i) in_use.push_back(pool.take(queue_, desc));
  // This handle keeps the dropped canvas alive. Were it freed, a new canvas could be allocated at
  // its address and the comparison below would fail by accident.
  const auto oldest = in_use.front();
  for (auto& canvas : in_use) pool.give_back(canvas);
  // The canvases taken here are not given back, so the loop empties the pool: kCapacity takes go
  // through everything kept, and the last needs a new canvas.
  for (std::size_t i = 0; i <= impl::grain_canvas_pool::kCapacity; ++i) {
    EXPECT_NE(pool.take(queue_, desc), oldest) << "take " << i;
  }

  // Planes likewise, by queue and length.
  auto planes = pool.take_planes(queue_, 4096);
  EXPECT_NE(pool.take_planes(queue_, 4096), planes);
  const auto* kept_planes = planes.get();
  // The queue is passed along with the planes when they are returned, as it is part of what the
  // pool matches them by.
  pool.give_back_planes(queue_, std::move(planes));
  EXPECT_NE(pool.take_planes(queue_, 4098).get(), kept_planes);
  auto planes_again = pool.take_planes(queue_, 4096);
  EXPECT_EQ(planes_again.get(), kept_planes);
  EXPECT_NE(pool.take_planes(queue_, 4096).get(), kept_planes);
  pool.clear();
}

// A kept canvas goes only to a frame of its queue whose description equals it in every field.
TEST_F(GpuTest, AKeptCanvasGoesOnlyToItsQueueAndDescription) {
  auto& pool = impl::grain_canvas_pool::instance();
  pool.clear();
  TextureDesc desc = small_canvas();
  desc.mem_flags = TextureDesc::temporary;
  const BorrowedQueue second(device_pool());
  // The queue case needs a second, different queue of the device; without one it would prove
  // nothing.
  ASSERT_TRUE(second);
  // Each row changes one property of the request and leaves the others equal. The last changes
  // nothing in the description and asks on the other queue.
  const struct {
    const char* field;
    std::function<void(TextureDesc&)> change;
    const void* queue;
  } cases[] = {
      {"width", [](TextureDesc& d) { d.width = 41; }, queue_},
      {"height", [](TextureDesc& d) { d.height = 25; }, queue_},
      {"depth and type", [](TextureDesc& d) { d.depth = 2, d.type = TextureDesc::i3d; }, queue_},
      {"pixel format", [](TextureDesc& d) { d.pixel_format = TextureDesc::rgba32float; }, queue_},
      {"memory flags", [](TextureDesc& d) { d.mem_flags = TextureDesc::read_write; }, queue_},
      {"queue", [](TextureDesc&) {}, second.get()},
  };
  for (const auto& c : cases) {
    auto kept = pool.take(queue_, desc);
    const auto* canvas = kept.get();
    pool.give_back(std::move(kept));
    TextureDesc changed = desc;
    c.change(changed);
    // The two requests work as a pair: the changed one must not receive the kept canvas, and the
    // original one right after must. The second shows that the canvas was still in the pool, so
    // the first was refused for the changed field and not because nothing was kept.
    EXPECT_NE(pool.take(c.queue, changed).get(), canvas) << c.field;
    EXPECT_EQ(pool.take(queue_, desc).get(), canvas) << c.field;
  }
  // Planes go by queue and length.
  const struct {
    const char* field;
    std::size_t length;
    const void* queue;
  } plane_cases[] = {{"length", 4098, queue_}, {"queue", 4096, second.get()}};
  for (const auto& c : plane_cases) {
    auto kept = pool.take_planes(queue_, 4096);
    const auto* planes = kept.get();
    pool.give_back_planes(queue_, std::move(kept));
    EXPECT_NE(pool.take_planes(c.queue, c.length).get(), planes) << c.field;
    EXPECT_EQ(pool.take_planes(queue_, 4096).get(), planes) << c.field;
  }
  // The callable gives the canvas back and also returns its own handle to it. The pool must let go
  // of what it keeps for a queue once that queue is gone.
  EXPECT_TRUE(dropped_with_its_queue([&](const void* queue) {
    auto canvas = pool.take(queue, desc);
    pool.give_back(canvas);
    return canvas;
  }));
  EXPECT_TRUE(dropped_with_its_queue([&](const void* queue) {
    auto planes = pool.take_planes(queue, 4096);
    pool.give_back_planes(queue, planes);
    return planes;
  }));
  pool.clear();
}

// ---- Stages ---------------------------------------------------------------------------------

// A small canvas keeps the grain texture small on the CPU device.
State small_canvas_state(int type) {
  State state;
  // Replaces the default canvas of 5200 x 3100. Since the radii and scales depend on the ratio of
  // canvas to output, the tests below use outputs of a few dozen pixels.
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
  // The height follows from the input's length, which must therefore be a multiple of the width.
  // Type 0 runs the film stage and any other type the scan stage.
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
  // Both stages keep a seed of their own, and the case decides which one runs, so both are set.
  film_grain_seed(5);
  scan_grain_seed(5);
  auto state = small_canvas_state(p.type);
  state.grain_options.resolution_type = p.resolution_type;
  const auto out = run(state, flat(48 * 32, 0.5f), 48);
  const auto s = statistics(out);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(s.mean[c], 0.5, 0.05) << "channel " << c;
    // The input is perfectly flat, so even this small spread can only come from the grain.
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

// Colour 0 gives every channel red's grain; the most coloured grain gives each channel its own, so
// no two channels share their noise. The film grain is taken from its generator, as its stage
// softens each channel by a radius of its own; the scan grain from its stage over a mid grey.
class GrainColourTest : public GrainGeneratorTest, public ::testing::WithParamInterface<int> {
 protected:
  // Type 0 returns the 64 x 64 generator canvas, type 1 the 48 x 32 output of the stage; only
  // relations between channels are compared, so the differing sizes do not matter.
  std::vector<Pixel> grain(bool is_colored, float color) {
    auto state = small_canvas_state(GetParam());
    state.grain_options.is_colored = is_colored;
    state.grain_options.color.value = color;
    film_grain_seed(3);
    scan_grain_seed(3);
    if (GetParam() == 0) return generate(FilmGrainGenerator::options_for(state.grain_options));
    auto destination = make_empty(queue_, 48, 32);
    ScanGrainKernel(queue_, state, make_picture(queue_, flat(48 * 32, 0.5f), 48), destination).process();
    return read_picture(destination);
  }
};

TEST_P(GrainColourTest, ColourAmountPullsTheChannelsTogetherOrApart) {
  for (const auto& p : grain(true, 0.0f)) {
    // Exact equality is asked for: at colour 0 green and blue have to be red's value itself, not
    // merely close to it.
    ASSERT_EQ(p[1], p[0]);
    ASSERT_EQ(p[2], p[0]);
  }
  // The colour of 0 passed here must have no effect, because switching is_colored off makes the
  // generator use 1 in its place.
  const auto coloured = grain(false, 0.0f);  // without its colour amount each channel keeps all its own grain
  for (const auto& [a, b] : kChannelPairs) {
    EXPECT_LT(correlation(coloured, a, b), 0.9) << "channels " << a << " and " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GrainColourTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "FilmGrain" : "ScanGrain"; });

// The plain tests on this fixture carry no parameter, so neither they nor run() may call
// GetParam().
TEST_F(GrainStageTest, ValuesOutsideTheUnitRangeAndNaNComeOutClampedAndFinite) {
  const std::vector<Pixel> input{{-0.5f, 2.0f, std::nanf(""), 1.0f},
                                 {1.5f, -3.0f, 0.5f, 1.0f},
                                 {0.2f, 0.4f, 0.6f, 1.0f},
                                 {4.0f, 4.0f, 4.0f, 1.0f}};
  for (const int type : {0, 1}) {
    // Width 2 makes the four pixels a 2 x 2 picture. No seed is set because the bounds must hold
    // whatever the noise, and statistics() itself fails on a NaN.
    const auto s = statistics(run(small_canvas_state(type), input, 2));
    EXPECT_GE(s.min, 0.0) << "type " << type;
    EXPECT_LE(s.max, 1.0) << "type " << type;
  }
}

TEST_F(GrainStageTest, ScanGrainAlphaIsAlwaysOpaque) {
  // An alpha of 0.25 goes in and 1 must come out, unlike the film resampler's formula, which would
  // give 0.5 + 0.25 x 0.5 = 0.625.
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
  // A single black texel would darken the picture if it were applied, so a mean that stays near
  // 0.4 shows it is ignored.
  stage.set_overscan_mask(make_picture(queue_, flat(1, 0.0f), 1));
  stage.process();
  EXPECT_NEAR(statistics(read_picture(destination)).mean[0], 0.4, 0.05);
  // The same stage runs again with a mask of the picture's size. It reads the unchanged source and
  // overwrites the destination, so the first run leaves no trace in the second result.
  stage.set_overscan_mask(make_picture(queue_, flat(16 * 8, 0.0f), 16));
  stage.process();
  EXPECT_LT(statistics(read_picture(destination)).mean[0], 0.3);
}

// A CPU device keeps the canvas in planes of half floats, a GPU in an image of half floats: the
// same grain, texel for texel, laid over the picture the same way, at a width that leaves the
// last run of a row short, where the resampler softens the picture on the way, and on a canvas
// only half again as large as the picture.
TEST_F(GrainStageTest, TheCanvasInPlanesHoldsTheGrainOfTheCanvasImage) {
  struct Size {
    std::size_t width, height;
  };
  for (const auto [width, height] : {Size{21, 16}, Size{24, 16}, Size{64, 48}}) {
    SCOPED_TRACE("size " + std::to_string(width) + " x " + std::to_string(height));
    const auto input = varied(width * height, 1.0f);
    std::vector<std::vector<Pixel>> out;
    // The order fixes the indices below: out[0] comes from the image and out[1] from the planes.
    for (const auto canvas : {FilmGrainKernel::Canvas::image, FilmGrainKernel::Canvas::planes}) {
      // Seeded again for each kind of canvas; otherwise the second launch would draw new noise and
      // the pictures could not be identical.
      film_grain_seed(13);
      auto source = make_picture(queue_, input, width);
      auto destination = make_empty(queue_, width, height);
      FilmGrainKernel stage(queue_, small_canvas_state(0), source, destination);
      stage.set_canvas(canvas);
      stage.process();
      out.push_back(read_picture(destination));
    }
    expect_identical(out[1], out[0]);
    EXPECT_GT(statistics(out[0]).deviation[0], 0.002) << "the grain shows";
  }
}

// Where the optical softening reaches one texel each way, the resampler softens the picture on the
// way; run in place the stage softens into a texture first. Both give the same picture.
TEST_F(GrainStageTest, FilmGrainSoftensOnTheWayAsItWouldFirst) {
  constexpr std::size_t width = 24, height = 16;
  const auto state = small_canvas_state(0);
  const float radius = FilmGrainKernel(queue_, state, nullptr, nullptr).softening_radius(width, height);
  // With a single tap there would be nothing to soften and the two runs would agree without
  // testing anything, so the three taps are made sure of first.
  ASSERT_EQ(OpticalResolution::taps({radius, radius, radius, 0.0f}).size(), 3u) << "radius " << radius;
  const auto input = varied(width * height, 3.0f);

  film_grain_seed(11);
  auto source = make_picture(queue_, input, width);
  auto destination = make_empty(queue_, width, height);
  FilmGrainKernel(queue_, state, source, destination).process();

  // The second run needs the same noise as the first, so that the only difference left is where
  // the softening happens.
  film_grain_seed(11);
  auto in_place = make_picture(queue_, input, width);
  // Passing one texture as both source and destination is what makes the stage run in place.
  FilmGrainKernel(queue_, state, in_place, in_place).process();

  // The two routes round differently, hence a tolerance here where the comparison of the canvases
  // above is exact.
  expect_near(read_picture(destination), read_picture(in_place), 2e-5f);
}

}  // namespace
}  // namespace lumivane::test
