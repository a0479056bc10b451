// Film breath and gate weave through whole renders: the plug-in's own instance, driven through
// the command-line host, keeps the State each render used next to the base State it started from.
#include <lumivane/ofx/interaction.hpp>
#include "instance_factory.hpp"
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;
using lumivane::State;

struct Rendered {
  State used;  // the State the frame was rendered with
  State base;  // the tool contexts' State it was made from
};

class RecordingInstance : public lumivane::ofx::Plugin {
 public:
  using Plugin::Plugin;
  void render(const support::RenderArguments& args) override {
    Plugin::render(args);
    std::lock_guard lock(this->lock());
    rendered.push_back({current_state(), base_state()});
  }
  std::vector<Rendered> rendered;
};

// The values the per-render curves write, as one comparable list.
std::vector<float> modulated(const State& s) {
  const auto& print = s.print_options;
  const auto& head = print.color_head;
  const auto& weave = s.gate_weave;
  std::vector<float> v{print.exposure,     print.tonal_contrast.value, head.yellow.value,
                       head.magenta.value, head.cyan.value,            float(head.include),
                       float(head.enabled), weave.translate_x,         weave.translate_y,
                       weave.angle,        weave.scale};
  for (const auto& type : s.film_damage.get_damage_types()) v.push_back(type.amount_factor);
  return v;
}

class RandomCurvesRenderTest : public ::testing::Test {
 protected:
  explicit RandomCurvesRenderTest(bool strict) : ofx_host(lumivane::ofx::testing::host_options(strict)) {}

  void SetUp() override {
    ASSERT_TRUE(ofx_host.use_factory(factory));
    ASSERT_TRUE(ofx_host.create(instance));
    ASSERT_NE(factory.last, nullptr);
    if (!instance->param("filmBreathEnabled") || !instance->param("gateWeaveEnabled"))
      GTEST_SKIP() << "no film breath or gate weave tool in this build";
    // Grain is on by default and slow on a CPU device.
    ASSERT_FALSE(instance->set_param("grainEnabled", "false"));
    ASSERT_FALSE(instance->set_param("precisionComputation", "normal"));
    source.allocate(16, 16, 4, true);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        float* p = source.pixel(x, y);
        // A sharp diagonal pattern, so that a sub-pixel shift or turn shows in the pixels.
        const float v = ((x + 2 * y) % 5) * 0.2f;
        p[0] = 0.05f + v, p[1] = 0.3f + 0.5f * v, p[2] = 0.7f - 0.4f * v, p[3] = 1.0f;
      }
  }
  // Renders one frame at `time` and returns its pixels.
  std::vector<unsigned char> render_at(double time, bool thumbnail = false) {
    host::RenderOptions options;
    options.time = time;
    options.thumbnail = thumbnail;
    return lumivane::ofx::testing::render(*instance, source, options).bytes;
  }

  const std::vector<Rendered>& rendered() const { return factory.last->rendered; }

  lumivane::ofx::testing::PluginHost ofx_host;
  lumivane::ofx::testing::InstanceFactory<RecordingInstance> factory;
  std::unique_ptr<host::Instance> instance;
  host::FrameBuffer source;
};

struct MovingTool {
  const char* switch_param;
  // Amplitudes above the defaults, whose few hundredths of a stop vanish in the print's LUT.
  std::vector<std::pair<const char*, const char*>> amplitudes;
  // In the strict host, else in the lenient one.
  bool strict = false;
};

void PrintTo(const MovingTool& tool, std::ostream* os) { *os << tool.switch_param << (tool.strict ? " strict" : ""); }

class MovingToolTest : public RandomCurvesRenderTest, public ::testing::WithParamInterface<MovingTool> {
 protected:
  MovingToolTest() : RandomCurvesRenderTest(GetParam().strict) {}
};

TEST_P(MovingToolTest, TwoFramesGetDifferentStatesAndPixels) {
  for (const auto& [name, value] : GetParam().amplitudes) ASSERT_FALSE(instance->set_param(name, value)) << name;
  ASSERT_FALSE(instance->set_param(GetParam().switch_param, "true"));
  const auto first = render_at(10);
  const auto second = render_at(11);
  ASSERT_EQ(rendered().size(), 2u);
  const Rendered& a = rendered()[0];
  const Rendered& b = rendered()[1];
  // The tool contexts give both frames the same State, so a render's values never reach the next
  // render's starting point; only the curves tell the frames apart.
  EXPECT_EQ(modulated(a.base), modulated(b.base));
  EXPECT_NE(modulated(a.used), modulated(b.used));
  EXPECT_NE(first, second);

  const std::string tool = GetParam().switch_param;
  for (const Rendered* r : {&a, &b}) {
    const auto& weave = r->used.gate_weave;
    if (tool == "gateWeaveEnabled") {
      // Bounded by the curve ranges; the auto zoom hides the moving edges.
      EXPECT_LE(std::fabs(weave.translate_x), 0.00025f);
      EXPECT_LE(std::fabs(weave.translate_y), 0.00025f);
      EXPECT_LE(std::fabs(weave.angle), 0.0005f);
      EXPECT_LT(weave.scale, 1.0f);
      EXPECT_EQ(r->used.print_options.exposure, r->base.print_options.exposure);
    } else {
      // Breath adds to the user's print exposure, or replaces it while the print tool is off.
      const float own = r->base.print_options.enabled ? r->base.print_options.exposure : 0.0f;
      EXPECT_LE(std::fabs(r->used.print_options.exposure - own), 0.2f);
      EXPECT_TRUE(weave.translate_x == 0 && weave.translate_y == 0 && weave.angle == 0 && weave.scale == 1);
    }
  }
}

const std::vector<std::pair<const char*, const char*>> kBreathAmplitudes{{"filmBreathExposure", "100"},
                                                                         {"filmBreathColor", "100"}};

INSTANTIATE_TEST_SUITE_P(Tools, MovingToolTest,
                         ::testing::Values(MovingTool{"filmBreathEnabled", kBreathAmplitudes, false},
                                           MovingTool{"filmBreathEnabled", kBreathAmplitudes, true},
                                           MovingTool{"gateWeaveEnabled", {}, false},
                                           MovingTool{"gateWeaveEnabled", {}, true}),
                         [](const auto& info) {
                           return std::string(info.param.switch_param) + (info.param.strict ? "Strict" : "Lenient");
                         });

class KeptStateTest : public RandomCurvesRenderTest, public ::testing::WithParamInterface<bool> {
 protected:
  KeptStateTest() : RandomCurvesRenderTest(GetParam()) {}
};

TEST_P(KeptStateTest, WithBreathWeaveAndDamageOffFramesKeepTheirState) {
  ASSERT_FALSE(instance->set_param("filmBreathEnabled", "false"));
  ASSERT_FALSE(instance->set_param("gateWeaveEnabled", "false"));
  if (instance->param("filmDamageEnabled")) {
    ASSERT_FALSE(instance->set_param("filmDamageEnabled", "false"));
  }
  const auto first = render_at(10);
  const auto second = render_at(11);
  ASSERT_EQ(rendered().size(), 2u);
  for (const Rendered& r : rendered()) EXPECT_EQ(modulated(r.used), modulated(r.base));
  EXPECT_EQ(first, second);
}

// A host's thumbnail leaves out grain, halation, bloom, gate weave and film breath: two frames of
// it look alike and like a frame rendered with those tools off, and the instance keeps its State.
class ThumbnailTest : public RandomCurvesRenderTest, public ::testing::WithParamInterface<bool> {
 protected:
  ThumbnailTest() : RandomCurvesRenderTest(GetParam()) {}
};

TEST_P(ThumbnailTest, LeavesOutGrainGlowsAndTheMovingTools) {
  const char* const kLeftOut[] = {"grainEnabled", "halationEnabled", "bloomCorrectionEnabled", "filmBreathEnabled",
                                  "gateWeaveEnabled"};
  for (const char* name : kLeftOut) {
    if (!instance->param(name)) GTEST_SKIP() << "no " << name << " in this build";
    ASSERT_FALSE(instance->set_param(name, "true")) << name;
  }
  ASSERT_FALSE(instance->set_param("filmBreathExposure", "100"));
  ASSERT_FALSE(instance->set_param("filmBreathColor", "100"));

  const auto thumbnail = render_at(10, true);
  EXPECT_EQ(render_at(11, true), thumbnail);
  EXPECT_NE(render_at(10), thumbnail) << "the tools change a full render";
  for (const Rendered& r : rendered()) {
    const State& s = r.used;
    EXPECT_TRUE(s.grain_options.enabled && s.halation_options.enabled && s.bloom_options.enabled &&
                s.film_breath.enabled && s.gate_weave.enabled)
        << "the instance's State keeps the tools on";
  }

  for (const char* name : kLeftOut) ASSERT_FALSE(instance->set_param(name, "false")) << name;
  EXPECT_EQ(render_at(10), thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Hosts, KeptStateTest, ::testing::Values(false, true), lumivane::ofx::testing::host_name);
// Thumbnails are a host extension that a minimal host does not have.
INSTANTIATE_TEST_SUITE_P(Hosts, ThumbnailTest, ::testing::Values(false), lumivane::ofx::testing::host_name);

}  // namespace
