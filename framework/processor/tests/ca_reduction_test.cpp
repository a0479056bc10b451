// Chromatic aberration reduction: the working size, what it leaves alone and what it neutralises.

#include "lumivane/processor/ca_reduction.hpp"
#include "lumivane/processor/film.hpp"

#include "colour_reference.hpp"

namespace lumivane::test {
namespace {

using processor::Stage;

// A frame size, the height asked for and the size expected back. The width follows the height's
// scale: 101 x 33 at 10 gives 101 * 10 / 33 = 30.6, hence 30.
struct SizeCase {
  std::size_t width, height;
  float basic_size;
  std::size_t working_width, working_height;
};

TEST(CAReductionWorkingSize, ScalesDownToTheWorkingHeightOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SizeCase cases[] = {
      {1920, 1080, 720.0f, 1280, 720},  // reduced to the working height
      {640, 480, 720.0f, 640, 480},     // never enlarged
      {720, 720, 720.0f, 720, 720},
      {4096, 2160, 1080.0f, 2048, 1080},
      {101, 33, 10.0f, 30, 10},  // truncated
      {64, 48, nan, 64, 48},     // not a number: full size
      {64, 48, 0.0f, 1, 1},      // nothing left to analyse: one texel
      {64, 48, -5.0f, 1, 1},
  };
  for (const auto& c : cases) {
    const auto size = CAReductionKernel::working_size(c.width, c.height, c.basic_size);
    EXPECT_EQ(size[0], c.working_width) << c.width << " x " << c.height << " at " << c.basic_size;
    EXPECT_EQ(size[1], c.working_height) << c.width << " x " << c.height << " at " << c.basic_size;
  }
}

class CAReductionTest : public GpuTest {
 protected:
  // The height is input.size() / width, so input must hold whole rows. The kernel is built without
  // textures and gets them in process; the check afterwards makes sure it kept the caller's
  // destination instead of one of its own.
  std::vector<Pixel> render(const State& state, const std::vector<Pixel>& input, std::size_t width) {
    CAReductionKernel kernel(queue_, state, nullptr, nullptr);
    auto source = make_picture(queue_, input, width);
    auto destination = make_empty(queue_, width, input.size() / width);
    kernel.process(source, destination);
    EXPECT_EQ(kernel.get_destination(), destination);
    return read_picture(destination);
  }

  // What a pixel becomes when the stage converts it to Lab and back without touching it: colours
  // clamped to 0..1, alpha carried over.
  static std::vector<Pixel> lab_round_trip(const std::vector<Pixel>& input) {
    std::vector<Pixel> out;
    for (const auto& c : input) out.push_back(with_alpha(lab2rgb(rgb2lab(rgb_of(c))), c[3]));
    return out;
  }
};

// A grey frame with a white block on the left and a purple fringe one pixel wide along its edge.
constexpr std::size_t kSide = 32;
// Columns 0 to 13 are white, column 14 is the fringe and 15 to 31 are grey.
constexpr std::size_t kEdge = 14;
// Its alpha differs from the neighbours' 1.0, so alpha leaking in from another pixel would show.
constexpr Pixel kFringe{0.55f, 0.3f, 0.85f, 0.5f};
constexpr Pixel kDark{0.6f, 0.6f, 0.6f, 1.0f};

std::vector<Pixel> fringed_frame() {
  std::vector<Pixel> pixels;
  for (std::size_t y = 0; y < kSide; ++y)
    for (std::size_t x = 0; x < kSide; ++x) {
      if (x < kEdge)
        pixels.push_back({1.0f, 1.0f, 1.0f, 1.0f});
      else if (x == kEdge)
        pixels.push_back(kFringe);
      else
        pixels.push_back(kDark);
    }
  return pixels;
}

// Distance from the neutral axis in the a*b* plane; close to 0 for a grey.
float chroma(const Pixel& c) {
  const Rgb lab = rgb2lab(rgb_of(c));
  return std::hypot(lab[1], lab[2]);
}

// Even with nothing to reduce the pixels pass through Lab, so the expected picture is the round
// trip and not the input itself.
TEST_F(CAReductionTest, AmountZeroOnlyRoundTripsThroughLab) {
  State state;
  state.input.ca_reduction.amount.value = 0.0f;
  const auto input = fringed_frame();
  expect_near(render(state, input, kSide), lab_round_trip(input), 2e-4f);
}

TEST_F(CAReductionTest, NeutralFramePassesUnchanged) {
  std::vector<Pixel> input;
  for (std::size_t i = 0; i < 16 * 8; ++i) {
    // Sixteen greys from 0 to 1 along each row of a 16 x 8 frame, with alpha cycling through 0,
    // 0.5 and 1. At full amount there is still no colour to take away.
    const float v = (i % 16) / 15.0f;
    input.push_back({v, v, v, (i % 3) / 2.0f});
  }
  State state;
  state.input.ca_reduction.amount.value = 100.0f;
  expect_near(render(state, input, 16), input, 2e-3f);
}

TEST_F(CAReductionTest, AFringeNextToABrightAreaLosesItsColourAndKeepsItsLightness) {
  State state;
  state.input.ca_reduction.amount.value = 100.0f;
  const auto input = fringed_frame();
  const auto out = render(state, input, kSide);
  // A middle row, 16, so the fringe pixel has the same pattern many rows above and below it.
  const std::size_t row = kSide / 2;
  const auto& p = out[row * kSide + kEdge];
  // The fringe must lose more than half its chroma, while its lightness may move by 0.5 on the 0
  // to 100 scale of L*.
  EXPECT_LT(chroma(p), 0.5f * chroma(kFringe));
  EXPECT_NEAR(rgb2lab(rgb_of(p))[0], rgb2lab(rgb_of(kFringe))[0], 0.5f);
  EXPECT_EQ(p[3], kFringe[3]);
  // Far from the edge nothing changes beyond the Lab round trip.
  const auto far = out[row * kSide + kSide - 2];
  expect_near({far}, lab_round_trip({kDark}), 2e-4f);
}

TEST_F(CAReductionTest, AReducedAnalysisStillWritesTheFullFrame) {
  State state;
  // A working height of 8 shrinks the analysis of this 32 x 32 frame to 8 x 8.
  state.input.ca_reduction.basic_size = 8.0f;
  state.input.ca_reduction.amount.value = 100.0f;
  const auto input = fringed_frame();
  const auto out = render(state, input, kSide);
  ASSERT_EQ(out.size(), input.size());
  expect_no_nan(out);
  // Alpha must match exactly at full resolution, which would fail if it were taken from the
  // reduced picture.
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i][3], input[i][3]) << "pixel " << i;
  const auto far = out[(kSide / 2) * kSide + kSide - 1];
  // Ten times the tolerance of the full-size test, for an untouched pixel in the last column.
  expect_near({far}, lab_round_trip({kDark}), 2e-3f);
}

// In the base chain the stage reads and writes the chain's destination, between the source boost
// and the white balance; the result is the three stages run one after another apart.
TEST_F(CAReductionTest, RunsInPlaceInTheBaseChain) {
  State state;
  state.input.enabled = true;
  state.input.ca_reduction.enabled = true;
  state.input.ca_reduction.amount.value = 100.0f;
  state.input.wb.temperature.value = 30.0f;
  state.input.camera.exposure.compensation = 0.5f;
  // From here on the other stages are switched off, leaving the three whose order is being tested.
  state.input.space_active = state.output.space_active = false;
  state.film.include = state.film_compression.include = state.expand.include = false;
  state.print_options.include = state.print_options.print_media.include = false;
  state.print_options.color_head.include = state.film_breath.include = false;
  state.grain_options.include = state.halation_options.include = state.bloom_options.include = false;
  state.vignette_options.include = state.film_damage.include = state.overscan.include = false;
  processor::Base base(queue_, state, nullptr, nullptr);
  // The settings are applied before the items are read, as their enabled flags decide what the
  // list below contains.
  base.update(state);
  std::vector<Stage> running;
  for (const auto& item : base.items()) {
    if (item.enabled) running.push_back(item.stage);
  }
  // Stops the test if other stages run, because the comparison further down holds just for this
  // sequence.
  ASSERT_EQ(running, (std::vector<Stage>{Stage::source_boost, Stage::ca_reduction, Stage::white_balance}));

  const auto input = fringed_frame();
  auto source = make_picture(queue_, input, kSide);
  auto destination = make_empty(queue_, kSide, kSide);
  base.process(source, destination, true);

  // A texture for each step, so no stage here reads the one it writes, unlike in the chain.
  auto a = make_empty(queue_, kSide, kSide), b = make_empty(queue_, kSide, kSide), c = make_empty(queue_, kSide, kSide);
  SourceBoost(queue_, state, source, a).process();
  CAReductionKernel(queue_, state, nullptr, nullptr).process(a, b);
  WBKernel(queue_, state, b, c).process();
  expect_near(read_picture(destination), read_picture(c), 1e-6f);
}

}  // namespace
}  // namespace lumivane::test
