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

}  // namespace
