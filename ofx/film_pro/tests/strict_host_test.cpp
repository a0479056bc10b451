// The Selvanta bundle in the command-line host's strict mode, which behaves like a minimal
// conforming OpenFX host: describe, instances, frame sizes, render scales, render windows sliced
// over threads, row layouts and a host without the string-valued choice. Grain is off wherever
// outputs are compared: it differs from render to render by design.
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace lumivane::ofx_host;
using lumivane::ofx::testing::environment;
using lumivane::ofx::testing::PluginHost;
using lumivane::ofx::testing::render;

using Edits = std::vector<std::pair<const char*, const char*>>;

// Stages that see beyond a pixel, blurring or placed over the frame. The film gate is too, but it
// draws its gate and perforation frames at random from render to render, like grain.
const Edits kSpatialStages{{"halationEnabled", "true"}, {"bloomCorrectionEnabled", "true"}, {"vignetteEnabled", "true"}};

HostOptions strict(bool string_choice = true) {
  HostOptions options;
  options.strict = true;
  options.string_choice = string_choice;
  return options;
}

class StrictSelvanta {
 public:
  explicit StrictSelvanta(HostOptions options = strict()) : selvanta(std::move(options)) {
    EXPECT_TRUE(selvanta.load_bundle(environment("LUMIVANE_SELVANTA_BUNDLE")));
    EXPECT_TRUE(selvanta.create(instance));
    if (instance) edit({{"grainEnabled", "false"}});
  }
  void edit(const Edits& edits) {
    for (const auto& [name, value] : edits) EXPECT_FALSE(instance->set_param(name, value)) << name << "=" << value;
  }

  PluginHost selvanta;
  std::unique_ptr<Instance> instance;
};

class StrictHostTest : public ::testing::Test, public StrictSelvanta {};

FrameBuffer chart(int width, int height) { return make_test_chart(width, height); }

TEST_F(StrictHostTest, DescribesCreatesAndRendersTheFrameSizesOfAProject) {
  ASSERT_TRUE(instance);
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{64, 48}}) {
    const FrameBuffer out = render(*instance, chart(width, height));
    ASSERT_EQ(out.width, width);
    ASSERT_EQ(out.height, height);
    const auto* values = reinterpret_cast<const float*>(out.bytes.data());
    EXPECT_TRUE(std::all_of(values, values + out.bytes.size() / 4, [](float v) { return std::isfinite(v); }));
  }
}

TEST_F(StrictHostTest, AHalfScaleRenderIsTheFullRenderSampledTwoToOne) {
  ASSERT_TRUE(instance);
  const FrameBuffer source = chart(256, 144);
  const FrameBuffer full = render(*instance, source);
  RenderOptions half;
  half.render_scale = 0.5;
  const FrameBuffer small = render(*instance, source, half);
  ASSERT_EQ(small.width, 128);
  ASSERT_EQ(small.height, 72);
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      ASSERT_EQ(std::memcmp(small.pixel(x, y), full.pixel(2 * x, 2 * y), 4 * sizeof(float)), 0) << x << "," << y;
}

TEST_F(StrictHostTest, SlicedAndLaidOutRendersEqualOneTightRenderBitForBit) {
  ASSERT_TRUE(instance);
  edit(kSpatialStages);
  const FrameBuffer source = chart(320, 180);
  const FrameBuffer whole = render(*instance, source);
  struct Case {
    const char* name;
    int slices;
    RowLayout rows;
  };
  for (const Case& c : {Case{"four slices on four threads", 4, RowLayout::tight},
                        Case{"padded rows", 1, RowLayout::padded}, Case{"top-down rows", 1, RowLayout::top_down},
                        Case{"slices of top-down rows", 3, RowLayout::top_down}}) {
    RenderOptions options;
    options.slices = c.slices;
    options.rows = c.rows;
    EXPECT_EQ(render(*instance, source, options).bytes, whole.bytes) << c.name;
  }
}

TEST_F(StrictHostTest, RowsShorterThanTheImageAreRefusedWithAMessage) {
  ASSERT_TRUE(instance);
  RenderOptions broken;
  broken.rows = RowLayout::too_short;
  FrameBuffer out;
  EXPECT_TRUE(instance->render(chart(16, 8), out, broken));
  const auto messages = instance->take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(messages[0].text, "The host's source image has rows of 240 bytes, too short for 16 float RGBA pixels");
}

TEST_F(StrictHostTest, ARenderWindowIsAllThatIsWritten) {
  ASSERT_TRUE(instance);
  edit(kSpatialStages);
  const FrameBuffer source = chart(96, 64);
  const FrameBuffer whole = render(*instance, source);
  RenderOptions part;
  part.window = OfxRectI{10, 20, 70, 50};
  const FrameBuffer out = render(*instance, source, part);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const bool inside = x >= 10 && x < 70 && y >= 20 && y < 50;
      const float zero[4] = {0, 0, 0, 0};
      ASSERT_EQ(std::memcmp(out.pixel(x, y), inside ? whole.pixel(x, y) : zero, sizeof zero), 0) << x << "," << y;
    }
}

// The frame with its rows [first, last) brightened: a change upstream of the effect.
FrameBuffer brightened(FrameBuffer frame, int first, int last) {
  for (int y = first; y < last; ++y)
    for (int x = 0; x < frame.width; ++x)
      for (int c = 0; c < 3; ++c) frame.pixel(x, y)[c] = frame.pixel(x, y)[c] * 1.5f + 0.05f;
  return frame;
}

TEST_F(StrictHostTest, AWindowRenderedAfterTheSourceChangedShowsTheChangedSource) {
  ASSERT_TRUE(instance);
  // Blurring stages: a change beside a window reaches into it.
  edit(kSpatialStages);
  const FrameBuffer source = chart(96, 64);
  const FrameBuffer unchanged = render(*instance, source);
  struct Case {
    const char* what;
    FrameBuffer later;
  };
  // Two bands, bottom first; the second is rendered after the change, in the same render sequence.
  for (const Case& c : {Case{"the whole picture changed", brightened(source, 0, 64)},
                        Case{"only the first band's rows changed", brightened(source, 0, 32)},
                        Case{"only the second band's rows changed", brightened(source, 32, 64)}}) {
    RenderOptions two_bands;
    two_bands.slices = 2;
    two_bands.later_source = &c.later;
    const FrameBuffer out = render(*instance, source, two_bands);
    const FrameBuffer fresh = render(*instance, c.later);
    const std::size_t half = out.bytes.size() / 2;
    EXPECT_EQ(std::memcmp(out.pixel(0, 32), fresh.pixel(0, 32), half), 0) << c.what;
    EXPECT_NE(std::memcmp(out.pixel(0, 32), unchanged.pixel(0, 32), half), 0) << c.what << ": the change shows nowhere";
  }
}

TEST_F(StrictHostTest, PreviewSizedWindowsOfOrdinaryFramesRender) {
  ASSERT_TRUE(instance);
  struct Case {
    const char* what;
    int width, height, slices;
    double scale;
  };
  // Each window is 200 x 180 or 550 x 500, but no window is a whole frame at render scale 1.
  for (const Case& c : {Case{"a 550 x 1000 frame in two slices", 550, 1000, 2, 1.0},
                        Case{"a 200 x 360 frame in two slices", 200, 360, 2, 1.0},
                        Case{"an 1100 x 1000 frame at render scale 0.5", 1100, 1000, 1, 0.5}}) {
    const FrameBuffer source = chart(c.width, c.height);
    const FrameBuffer whole = render(*instance, source);
    RenderOptions options;
    options.slices = c.slices;
    options.render_scale = c.scale;
    const FrameBuffer out = render(*instance, source, options);
    // At scale 0.5 the full render sampled two to one, as for any frame.
    const int step = static_cast<int>(1 / c.scale);
    int differing = 0;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        differing += std::memcmp(out.pixel(x, y), whole.pixel(step * x, step * y), 4 * sizeof(float)) != 0;
    EXPECT_EQ(differing, 0) << c.what;
  }
}

TEST_F(StrictHostTest, TheSlicesOfOneFrameShareItsStepOfTheRandomCurves) {
  ASSERT_TRUE(instance);
  // Breath moves the print exposure of the whole frame from one frame to the next.
  edit({{"precisionComputation", "normal"},
        {"filmBreathEnabled", "true"},
        {"filmBreathExposure", "100"},
        {"filmBreathColor", "100"}});
  FrameBuffer flat;
  flat.allocate(48, 64, 4, true);
  std::fill_n(reinterpret_cast<float*>(flat.bytes.data()), flat.bytes.size() / 4, 0.4f);
  RenderOptions sliced;
  sliced.slices = 4;
  std::set<std::array<float, 4>> frames;
  for (double time = 3; time < 9; ++time) {
    sliced.time = time;
    const FrameBuffer out = render(*instance, flat, sliced);
    for (int y = 0; y < out.height; ++y)
      ASSERT_EQ(std::memcmp(out.pixel(0, y), out.pixel(0, 0), 4 * sizeof(float)), 0) << "row " << y;
    const float* first = out.pixel(0, 0);
    frames.insert({first[0], first[1], first[2], first[3]});
  }
  EXPECT_GT(frames.size(), 1u) << "breath changed nothing from frame to frame";
}

TEST(StrictHostWithoutStringChoice, DescribesRendersAndTakesItsChoicesByIndex) {
  // The same choices, by option id where the host has string choices and by label or place where
  // not. The gate is chosen but not rendered: it draws its frames at random.
  const Edits by_id{{"precisionComputation", "normal"},
                    {"overscanGateSelector", "film_gates_super_8mm_133"},
                    {"bloomCorrectionEnabled", "true"}};
  const FrameBuffer source = chart(64, 48);
  FrameBuffer with_ids;
  {
    StrictSelvanta selvanta;
    ASSERT_TRUE(selvanta.instance);
    selvanta.edit(by_id);
    with_ids = render(*selvanta.instance, source);
  }
  StrictSelvanta selvanta(strict(false));
  ASSERT_TRUE(selvanta.instance);
  Instance& instance = *selvanta.instance;
  for (const char* name : {"precisionComputation", "overscanGateSelector", "bloomProfileSelector", "profileList"}) {
    ASSERT_NE(instance.param(name), nullptr) << name;
    EXPECT_EQ(instance.param(name)->type, kOfxParamTypeChoice) << name;
    EXPECT_EQ(instance.param(std::string(name) + "Id")->type, kOfxParamTypeString) << name;
  }
  EXPECT_EQ(instance.param("precisionComputationId")->text, "half");  // the default, before any edit
  const Param& gates = *instance.param("overscanGateSelector");
  const auto labels = gates.props.get_strings(kOfxParamPropChoiceOption);
  ASSERT_GT(labels.size(), 2u);
  for (const auto& [name, id] : by_id) {
    std::string value = id;
    if (std::string(name) == "precisionComputation") value = "High - slow";
    if (std::string(name) == "overscanGateSelector") {
      // Its option by place: the index the host shows and sets.
      for (std::size_t i = 0; i < labels.size(); ++i) {
        selvanta.edit({{name, std::to_string(i).c_str()}});
        if (instance.param("overscanGateSelectorId")->text == id) break;
      }
      continue;
    }
    selvanta.edit({{name, value.c_str()}});
  }
  EXPECT_EQ(instance.param("precisionComputationId")->text, "normal");
  EXPECT_EQ(instance.param("overscanGateSelectorId")->text, "film_gates_super_8mm_133");
  EXPECT_EQ(render(instance, source).bytes, with_ids.bytes);
}

TEST(StrictHostChoices, EveryChoiceIsDescribedWithADefaultAmongItsOptions) {
  for (const bool string_choice : {true, false}) {
    StrictSelvanta selvanta(strict(string_choice));
    ASSERT_TRUE(selvanta.instance);
    const Effect& described = *selvanta.selvanta.plugin().context_descriptors.begin()->second;
    for (const auto& param : described.params.params) {
      SCOPED_TRACE(param->name + (string_choice ? "" : " by index"));
      const PropertySet& p = param->props;
      if (param->type == kOfxParamTypeStrChoice) {
        const auto ids = p.get_strings(kOfxParamPropChoiceEnum);
        EXPECT_NE(std::find(ids.begin(), ids.end(), p.get_string(kOfxParamPropDefault).value_or("?")), ids.end());
      } else if (param->type == kOfxParamTypeChoice) {
        const int index = p.get_int(kOfxParamPropDefault).value_or(-1);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, p.dimension(kOfxParamPropChoiceOption));
      }
    }
  }
}

// A host that fixes its parameters' properties at describe and refuses the effect's run-time writes
// of options, defaults, labels, hints and visibility, with either status, with and without string
// choices.
class RefusedParamWritesTest : public ::testing::TestWithParam<std::tuple<OfxStatus, bool>> {};

TEST_P(RefusedParamWritesTest, CreatesTakesEveryChoiceAndRendersAsAHostThatTakesThem) {
  const auto [refusal, string_choice] = GetParam();
  const FrameBuffer source = chart(64, 48);
  FrameBuffer taken;
  {
    StrictSelvanta plain(strict(string_choice));
    ASSERT_TRUE(plain.instance);
    taken = render(*plain.instance, source);
  }
  HostOptions options = strict(string_choice);
  options.refuse_param_writes = refusal;
  StrictSelvanta selvanta(options);
  ASSERT_TRUE(selvanta.instance);
  Instance& instance = *selvanta.instance;
  // The host kept what was described: a profile selector offers only its "None".
  EXPECT_EQ(instance.param("bloomProfileSelector")->props.get_strings(kOfxParamPropChoiceOption),
            std::vector<std::string>{"None"});
  EXPECT_EQ(render(instance, source).bytes, taken.bytes);

  // Every option the host offers, as the user picks it; then the values as they were.
  std::vector<std::pair<Param*, Param>> before;
  for (const auto& param : instance.effect().params.params) before.emplace_back(param.get(), *param);
  for (const auto& param : instance.effect().params.params) {
    const bool by_id = param->type == kOfxParamTypeStrChoice;
    if (!by_id && param->type != kOfxParamTypeChoice) continue;
    const auto options_held = param->props.get_strings(by_id ? kOfxParamPropChoiceEnum : kOfxParamPropChoiceOption);
    for (std::size_t i = 0; i < options_held.size(); ++i) {
      const std::string value = by_id ? options_held[i] : std::to_string(i);
      EXPECT_FALSE(instance.set_param(param->name, value)) << param->name << "=" << value;
      for (const auto& message : instance.take_messages())
        ADD_FAILURE() << param->name << "=" << value << ": " << message.type << ": " << message.text;
      // An index choice standing in for a string choice keeps the id of the option it shows.
      if (const Param* id = instance.param(param->name + "Id"); id && options_held[i] == "None") {
        EXPECT_EQ(id->text, "") << param->name << "=" << value;
      }
    }
  }
  for (auto& [param, value] : before) {
    param->numbers = value.numbers;
    param->text = value.text;
  }
  const FrameBuffer out = render(instance, source);
  EXPECT_EQ(out.width, source.width);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedParamWritesTest,
                         ::testing::Combine(::testing::Values(kOfxStatErrValue, kOfxStatErrMissingHostFeature),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<OfxStatus, bool>>& info) {
                           return std::string(std::get<0>(info.param) == kOfxStatErrValue ? "ErrValue"
                                                                                            : "MissingHostFeature") +
                                  (std::get<1>(info.param) ? "" : "WithoutStringChoice");
                         });

}  // namespace
