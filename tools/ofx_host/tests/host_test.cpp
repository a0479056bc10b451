// The host driven through its library against the probe plug-in.
#include <lumivane/ofx_host/describe.hpp>
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace lumivane::ofx_host;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = host.load_bundle(std::getenv("LUMIVANE_PROBE_BUNDLE"));
    ASSERT_TRUE(bundle) << bundle.error().message();
    ASSERT_EQ((*bundle)->plugins.size(), 1u);
    plugin = (*bundle)->plugins[0].get();
    auto created = host.create_instance(*plugin);
    ASSERT_TRUE(created) << created.error().message();
    instance = std::move(*created);
    source.allocate(5, 3, 4, true);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        float* p = source.pixel(x, y);
        p[0] = 0.1f * x, p[1] = 0.2f * y, p[2] = 0.05f * (x + y), p[3] = 0.5f + 0.1f * y;
      }
  }

  FrameBuffer render(const RenderOptions& options = {}) {
    FrameBuffer out;
    auto e = instance->render(source, out, options);
    EXPECT_FALSE(e) << e.message();
    return out;
  }

  Host host;
  Plugin* plugin = nullptr;
  std::unique_ptr<Instance> instance;
  FrameBuffer source;
};

TEST_F(HostTest, DescribeReportsIdentityClipsAndParametersInDescribeOrder) {
  EXPECT_EQ(plugin->identifier, "com.lumivane.test.probe");
  EXPECT_EQ(plugin->version_major, 1u);
  EXPECT_EQ(plugin->version_minor, 2u);
  const auto& props = plugin->descriptor->props;
  EXPECT_EQ(props.get_string(kOfxImageEffectPluginPropGrouping), "Lumivane Tests");
  EXPECT_EQ(props.get_strings(kOfxImageEffectPropSupportedContexts),
            std::vector<std::string>{kOfxImageEffectContextFilter});
  EXPECT_EQ(props.get_string(kOfxImageEffectPropOpenCLRenderSupported), "true");

  const Effect& effect = *plugin->context_descriptors.at(kOfxImageEffectContextFilter);
  ASSERT_EQ(effect.clips.size(), 2u);
  EXPECT_EQ(effect.clips[0]->name, "Source");
  EXPECT_EQ(effect.clips[1]->name, "Output");
  std::vector<std::string> names;
  for (const auto& p : effect.params.params) names.push_back(p->name);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "probeGroup", "gain", "invert", "mode", "channel", "tint",
                                             "centre", "steps", "note", "shout", "mirror"}));
  const std::string text = describe_effect(*plugin, effect);
  EXPECT_NE(text.find("gain (Double)  label \"Gain\"  default 1  range 0 .. 4  parent probeGroup"), std::string::npos)
      << text;
  EXPECT_NE(text.find("mode (StrChoice)  label \"Mode\"  default \"gain\"  values \"copy\", \"gain\", \"time\""),
            std::string::npos)
      << text;
}

TEST_F(HostTest, InstanceStartsFromTheDescribedDefaults) {
  EXPECT_EQ(instance->param("gain")->numbers, std::vector<double>{1.0});
  EXPECT_EQ(instance->param("centre")->numbers, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(instance->param("tint")->numbers, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(instance->param("steps")->numbers, std::vector<double>{3.0});
  EXPECT_EQ(instance->param("mode")->text, "gain");
}

TEST_F(HostTest, HostMemoryAndOpenClRendersAgreeAndFollowParameters) {
  ASSERT_FALSE(instance->set_param("gain", "0.5"));
  RenderOptions images, buffers;
  images.mode = GpuMode::opencl;
  buffers.mode = GpuMode::opencl_buffers;
  for (const RenderOptions& options : {RenderOptions{}, images, buffers}) {
    const FrameBuffer out = render(options);
    ASSERT_EQ(out.width, source.width);
    ASSERT_EQ(out.height, source.height);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        EXPECT_FLOAT_EQ(out.pixel(x, y)[0], source.pixel(x, y)[0] * 0.5f);
        EXPECT_FLOAT_EQ(out.pixel(x, y)[3], source.pixel(x, y)[3]);
      }
  }
}

TEST_F(HostTest, EachFrameRendersAtItsOwnTime) {
  ASSERT_FALSE(instance->set_param("mode", "Frame time"));  // an option's label selects its value
  EXPECT_EQ(instance->param("mode")->text, "time");
  for (double time : {0.0, 7.0, 12.0}) {
    RenderOptions options;
    options.time = time;
    EXPECT_FLOAT_EQ(render(options).pixel(2, 1)[1], static_cast<float>(time));
  }
}

TEST_F(HostTest, AnUnsupportedOutputFailsWithOneErrorMessage) {
  RenderOptions options;
  options.output_depth = kOfxBitDepthByte;
  FrameBuffer out;
  EXPECT_TRUE(instance->render(source, out, options));
  const auto messages = instance->take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(messages[0].text, "kOfxStatErrUnsupported");
}

TEST_F(HostTest, MessageTextsArriveVerbatim) {
  ASSERT_FALSE(instance->press("shout"));
  const auto messages = instance->take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].id, "shout");
  EXPECT_EQ(messages[0].text, "100%s%n%d done");
}

TEST_F(HostTest, PluginEditsReachThePluginAsPluginEdits) {
  ASSERT_FALSE(instance->press("mirror"));
  EXPECT_EQ(instance->param("gain")->numbers, std::vector<double>{2.0});
  EXPECT_EQ(instance->param("note")->text, "gain:plugin");
  ASSERT_FALSE(instance->set_param("invert", "true"));
  EXPECT_EQ(instance->param("note")->text, "invert:user");
}

TEST_F(HostTest, BadEditsAreRefusedAndLeaveTheValue) {
  struct Case {
    const char* name;
    const char* value;
    int code;
  };
  const Case cases[] = {{"nothing", "1", lumivane::kNotFound},   {"gain", "loud", lumivane::kParseFailed},
                        {"centre", "1", lumivane::kParseFailed}, {"channel", "Blue", lumivane::kParseFailed},
                        {"channel", "2", lumivane::kParseFailed}, {"mode", "fast", lumivane::kParseFailed},
                        {"invert", "maybe", lumivane::kParseFailed}, {"shout", "1", lumivane::kNotSupportedFormat}};
  for (const auto& c : cases) {
    const auto e = instance->set_param(c.name, c.value);
    EXPECT_EQ(e.value(), c.code) << c.name << "=" << c.value;
  }
  EXPECT_EQ(instance->param("gain")->numbers, std::vector<double>{1.0});
  EXPECT_FALSE(instance->set_param("channel", "Red"));
  EXPECT_EQ(instance->param("channel")->numbers, std::vector<double>{1.0});
  EXPECT_FALSE(instance->set_param("centre", "0.5, -1"));
  EXPECT_EQ(instance->param("centre")->numbers, (std::vector<double>{0.5, -1.0}));
}

TEST_F(HostTest, OverlayEventsReachTheEffectsOverlay) {
  EXPECT_FALSE(instance->pen_motion({100, 100}));  // not dragging: not handled
  EXPECT_TRUE(instance->pen_down({960, 270}));     // project 1920 x 1080
  EXPECT_EQ(instance->param("centre")->numbers, (std::vector<double>{0.5, 0.25}));
  EXPECT_TRUE(instance->pen_motion({1920, 0}));
  EXPECT_EQ(instance->param("centre")->numbers, (std::vector<double>{1.0, 0.0}));
  EXPECT_TRUE(instance->pen_up({1920, 0}));
  EXPECT_FALSE(instance->pen_up({1920, 0}));
  const int redraws = host.overlay_redraws.load();
  instance->lose_focus();
  EXPECT_EQ(host.overlay_redraws.load(), redraws + 1);
}

TEST(HostBundle, AMissingModuleIsReported) {
  Host host;
  auto bundle = host.load_bundle("/nonexistent/Nothing.ofx.bundle");
  ASSERT_FALSE(bundle);
  EXPECT_EQ(bundle.error().value(), lumivane::kNotFound);
}

}  // namespace
