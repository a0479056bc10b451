// The monitoring aids in the post filter: which of them and of their colour transforms run for a
// State, and what a whole render shows with them on.

#include <string>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/processor/clipping_colors.hpp"
#include "lumivane/processor/false_colors.hpp"
#include "lumivane/processor/film.hpp"
#include "lumivane/state/settings.hpp"

namespace lumivane::test {
namespace {

using processor::Stage;

/// Only the output record and its aids are built.
State aids_only() {
  // Every other record keeps the include flag that all_includes_off left off, so the post filter
  // has no stages besides those the aids bring in.
  State s = all_includes_off();
  // Include decides whether a stage is in the chain at all. Whether it runs is the separate
  // enabled flag, which each test sets for itself.
  s.output.false_colors.include = s.output.clipping_colors.include = true;
  return s;
}

// One State and the post filter it should yield. input_records goes to s.input.include, which
// decides whether the two monitor transforms are in the chain; the other two flags switch the aids
// on or off.
struct AidsCase {
  std::string name;
  bool input_records;
  bool false_colors;
  bool clipping;
  /// Expected (stage, enabled) of the post filter in order.
  std::vector<std::pair<Stage, bool>> post;
};

class MonitoringAidsChainTest : public GpuTest, public ::testing::WithParamInterface<AidsCase> {};

// Builds a film for the case's State and compares the whole list of stages with the expected one,
// so a missing stage, an extra one, a changed order and a wrong enabled flag all fail.
TEST_P(MonitoringAidsChainTest, TransformsRunExactlyWhileAnAidDoes) {
  const auto& p = GetParam();
  State s = aids_only();
  s.input.include = p.input_records;
  s.output.false_colors.enabled = p.false_colors;
  s.output.clipping_colors.enabled = p.clipping;
  s.output.clipping_colors.low = 0.1f;
  s.output.clipping_colors.high = 0.8f;
  const processor::Film film(queue_, s);
  std::vector<std::pair<Stage, bool>> items;
  for (const auto& item : film.get_post()->items()) items.emplace_back(item.stage, item.enabled);
  EXPECT_EQ(items, p.post);
}

// In the first three cases the chain has four stages, and both transforms are on when at least one
// aid is: on for (true, false) and (false, true), off for (false, false). Without the input record
// the transforms are absent from the list, not present and disabled, so two items remain although
// both aids run.
INSTANTIATE_TEST_SUITE_P(
    States, MonitoringAidsChainTest,
    ::testing::Values(
        AidsCase{"OnlyFalseColoursOn",
                 true,
                 true,
                 false,
                 {{Stage::monitor_input_transform, true},
                  {Stage::false_colors, true},
                  {Stage::clipping_colors, false},
                  {Stage::monitor_output_transform, true}}},
        AidsCase{"OnlyClippingOn",
                 true,
                 false,
                 true,
                 {{Stage::monitor_input_transform, true},
                  {Stage::false_colors, false},
                  {Stage::clipping_colors, true},
                  {Stage::monitor_output_transform, true}}},
        AidsCase{"BothOffTransformsOff",
                 true,
                 false,
                 false,
                 {{Stage::monitor_input_transform, false},
                  {Stage::false_colors, false},
                  {Stage::clipping_colors, false},
                  {Stage::monitor_output_transform, false}}},
        AidsCase{"NoInputRecordsNoTransforms",
                 false,
                 true,
                 true,
                 {{Stage::false_colors, true}, {Stage::clipping_colors, true}}}),
    [](const auto& info) { return info.param.name; });

// A plain TEST_F on the parameterised fixture: it runs once, outside the States cases, and must
// not call GetParam.
TEST_F(MonitoringAidsChainTest, UpdateHandsTheThresholdsAndTheLegendSwitchOver) {
  State s = aids_only();
  s.output.false_colors.scale_enabled = false;
  s.output.clipping_colors.low = 0.2f;
  s.output.clipping_colors.high = 0.7f;
  const processor::Film film(queue_, s);
  // The casts are unchecked, so the stage named and the kernel type must belong together. The
  // references point into the film's kernels, so film has to stay alive while they are used.
  const auto& false_colors = static_cast<const FalseColorsKernel&>(*film.get_post()->kernel(Stage::false_colors));
  const auto& clipping = static_cast<const ClippingColorsKernel&>(*film.get_post()->kernel(Stage::clipping_colors));
  EXPECT_FALSE(false_colors.get_options().scale_enabled);
  EXPECT_EQ(clipping.get_options().low, 0.2f);
  EXPECT_EQ(clipping.get_options().high, 0.7f);
}

class MonitoringAidsRenderTest : public GpuTest {
 protected:
  // Renders one picture through a fresh film. The height is input.size() / width, so the input
  // must hold whole rows: 4 pixels at width 2 make a 2 x 2 picture. Source and destination are set
  // before process, which renders from one to the other.
  std::vector<Pixel> render(const State& state, const std::vector<Pixel>& input, std::size_t width) {
    auto destination = make_empty(queue_, width, input.size() / width);
    processor::Film film(queue_, state);
    film.set_source(make_picture(queue_, input, width));
    film.set_destination(destination);
    film.process();
    return read_picture(destination);
  }
};

// Without an output blend or transforms the aids are the post filter's first stages: they read
// the base chain's result, not the still unwritten destination.
TEST_F(MonitoringAidsRenderTest, AidsAloneMapTheRenderedPicture) {
  // One dark pixel, one mid grey, one above 1 in two channels and one with unequal channels. The
  // alphas 0.5 and 0 show that the aids leave alpha alone.
  const std::vector<Pixel> input{{0.01f, 0.01f, 0.01f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {1.2f, 1.1f, 1.0f, 1.0f},
                                 {0.3f, 0.2f, 0.1f, 0.0f}};
  State clipping = aids_only();
  clipping.output.false_colors.include = false;
  clipping.output.clipping_colors.enabled = true;
  // The pixel at 0.01 turns blue and the one at 1.2 turns red; the two between the thresholds come
  // back bit for bit.
  expect_identical(render(clipping, input, 2),
                   {{0.0f, 0.0f, 1.0f, 1.0f}, input[1], {1.0f, 0.0f, 0.0f, 1.0f}, input[3]});

  State false_colors = aids_only();
  false_colors.output.clipping_colors.include = false;
  false_colors.output.false_colors.enabled = true;
  // The legend is drawn into the picture, so it is off here to leave all four pixels to the colour
  // mapping.
  false_colors.output.false_colors.scale_enabled = false;
  const auto out = render(false_colors, input, 2);
  // Palette index per input pixel: 0.01 falls in the lowest zone, 0.5 in zone 7, the pixel above 1
  // in zone 15 and (0.3, 0.2, 0.1) in zone 3.
  const int zones[] = {0, 7, 15, 3};
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto& c = false_color_palette[static_cast<std::size_t>(zones[i])];
    EXPECT_EQ(out[i], (Pixel{c[0], c[1], c[2], input[i][3]})) << "pixel " << i;
  }
}

}  // namespace
}  // namespace lumivane::test
