// The Selvanta bundle driven through the command-line host's library, as a
// host application drives it, in the lenient host and in the strict one.
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace {

using namespace lumivane::ofx_host;
using lumivane::ofx::testing::environment;
using lumivane::ofx::testing::host_name;
using lumivane::ofx::testing::host_options;
using lumivane::ofx::testing::PluginHost;

// Every test gets a fresh host, a fresh load of the bundle and a fresh instance, because the test
// framework builds a new fixture object for each one. The bool parameter is the host's strict
// mode.
class SelvantaTest : public ::testing::TestWithParam<bool> {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can use plugin and
  // instance without checking them.
  void SetUp() override {
    // This has to succeed before the next line, since plugin() dereferences a pointer that stays
    // null until something is loaded.
    ASSERT_TRUE(selvanta.load_bundle(environment("LUMIVANE_SELVANTA_BUNDLE")));
    plugin = &selvanta.plugin();
    ASSERT_TRUE(selvanta.create(instance));
    // Values a half-float or clamping path would change.
    source.allocate(7, 5, 4, true);
    // Red runs from -0.2 at x = 0 to about 0.54 at x = 6, green from 1.0001 to about 14.2, blue
    // from 1e-6 to 7e-6 and alpha from 0.3 to 0.7. So there are negative values, values above one
    // and values too small for a half float to hold exactly.
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        float* p = source.pixel(x, y);
        p[0] = 0.1234567f * x - 0.2f, p[1] = 1.0001f + 3.3f * y, p[2] = 1e-6f * (x + 1), p[3] = 0.3f + 0.1f * y;
      }
  }

  // The description made for the first context in the map, so the tests that use it look at one
  // context only. At least one context must have been described.
  const Effect& described() const { return *plugin->context_descriptors.begin()->second; }

  bool strict() const { return GetParam(); }

  // Members are destroyed in reverse order, so the instance goes before the host that made it. The
  // plugin pointer is borrowed from this object and owns nothing.
  PluginHost selvanta{host_options(GetParam())};
  Plugin* plugin = nullptr;
  std::unique_ptr<Instance> instance;
  FrameBuffer source;
};

TEST_P(SelvantaTest, DescribesTheEffectIdentity) {
  EXPECT_EQ(plugin->identifier, "com.lumivane.film_pro.v7");
  EXPECT_EQ(plugin->version_major, 7u);
  EXPECT_EQ(plugin->version_minor, 3u);
  const PropertySet& p = plugin->descriptor->props;
  EXPECT_EQ(p.dimension(kOfxPropVersion), 4);
  // The first two numbers repeat version_major and version_minor checked above, so a version
  // change has to be made in both places, and in the labels below.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.get_int(kOfxPropVersion, i), (std::array{7, 3, 2, 614})[i]);
  EXPECT_EQ(p.get_string(kOfxPropVersionLabel), "com.lumivane.film_pro.v7");
  EXPECT_EQ(p.get_string(kOfxPropLabel), "Lumivane Pro 7.3.2");
  EXPECT_EQ(p.get_string(kOfxPropShortLabel), "Lumivane Pro 7.3.2");
  EXPECT_EQ(p.get_string(kOfxPropLongLabel), "Lumivane Pro OFX Plugin is a tool for realistic film emulation.");
  EXPECT_EQ(p.get_string(kOfxPropPluginDescription), p.get_string(kOfxPropLongLabel));
  EXPECT_EQ(p.get_string(kOfxImageEffectPluginPropGrouping), "Film Emulation");
  EXPECT_EQ(p.get_strings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(p.get_strings(kOfxImageEffectPropSupportedPixelDepths), std::vector<std::string>{kOfxBitDepthFloat});
  EXPECT_EQ(p.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
  // A host that has no GPU rendering does not know the property; describing still works.
  if (strict()) {
    EXPECT_FALSE(p.has(kOfxImageEffectPropOpenCLRenderSupported));
  } else {
    EXPECT_EQ(p.get_string(kOfxImageEffectPropOpenCLRenderSupported), "true");
  }
  // Pairs a property with its expected value. The name is printed on a failure, which otherwise
  // would show only two integers.
  struct Flag {
    const char* name;
    int value;
  };
  for (const Flag& f : {Flag{kOfxImageEffectPluginPropSingleInstance, 0}, Flag{kOfxImageEffectPluginPropHostFrameThreading, 1},
                        Flag{kOfxImageEffectPropTemporalClipAccess, 0}, Flag{kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0},
                        Flag{kOfxImageEffectPropSupportsMultipleClipPARs, 0},
                        Flag{kOfxImageEffectPropSupportsMultiResolution, 0}, Flag{kOfxImageEffectPropSupportsTiles, 0}})
    EXPECT_EQ(p.get_int(f.name), f.value) << f.name;
}

TEST_P(SelvantaTest, DescribesClipsAndTheCommonOptions) {
  const Effect& e = described();
  // Fatal, because the loop below indexes both clips. The order counts too: Source is declared
  // first and Output second.
  ASSERT_EQ(e.clips.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e.clips[i]->name, i == 0 ? "Source" : "Output");
    EXPECT_EQ(e.clips[i]->props.get_strings(kOfxImageEffectPropSupportedComponents),
              std::vector<std::string>{kOfxImageComponentRGBA});
    EXPECT_EQ(e.clips[i]->props.get_int(kOfxImageEffectPropSupportsTiles), 0);
    EXPECT_EQ(e.clips[i]->props.get_int(kOfxImageClipPropIsMask), 0);
  }
  ASSERT_FALSE(e.params.params.empty());
  EXPECT_EQ(e.params.params.front()->name, "main_page");
  // The common group closes the parameter list.
  const std::size_t n = e.params.params.size();
  // The last four entries are read below and main_page stands at the front, which makes five. With
  // fewer than four, n - 4 would wrap around to a huge unsigned index.
  ASSERT_GE(n, 5u);
  std::vector<std::string> tail;
  for (std::size_t i = n - 4; i < n; ++i) tail.push_back(e.params.params[i]->name);
  EXPECT_EQ(tail, (std::vector<std::string>{"propertiesGroup", "precisionComputation", "updateButton", "allDisableButton"}));

  const PropertySet& group = e.params.find("propertiesGroup")->props;
  EXPECT_EQ(group.get_string(kOfxPropLongLabel), "Lumivane Common Options");
  EXPECT_EQ(group.get_string(kOfxParamPropHint), "Options");
  const PropertySet& precision = e.params.find("precisionComputation")->props;
  EXPECT_EQ(precision.get_strings(kOfxParamPropChoiceEnum), (std::vector<std::string>{"half", "normal"}));
  EXPECT_EQ(precision.get_strings(kOfxParamPropChoiceOption), (std::vector<std::string>{"Normal - fast", "High - slow"}));
  // Half precision is the default only where the input tool exists.
  EXPECT_EQ(precision.get_string(kOfxParamPropDefault), e.params.find("inputGroup") ? "half" : "normal");
  EXPECT_EQ(precision.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(precision.get_int(kOfxParamPropAnimates), 0);
  EXPECT_EQ(precision.get_string(kOfxParamPropParent), "propertiesGroup");
  EXPECT_EQ(e.params.find("allDisableButton")->props.get_string(kOfxPropLabel), "Disable All Tools");
  EXPECT_EQ(e.params.find("updateButton")->props.get_string(kOfxPropLabel), "Check Profiles");
  // The page lists the controls of the common group one by one, while the group itself must not be
  // among its children, as the last check of this test demands.
  const auto children = e.params.find("main_page")->props.get_strings(kOfxParamPropPageChild);
  for (const char* name : {"precisionComputation", "updateButton", "allDisableButton"})
    EXPECT_NE(std::find(children.begin(), children.end(), name), children.end()) << name;
  EXPECT_EQ(std::find(children.begin(), children.end(), "propertiesGroup"), children.end());
}

TEST_P(SelvantaTest, ToolGroupsFollowTheDescribeOrderWithoutBlurAndColourChecker) {
  const Effect& e = described();
  // Each tool's group, in the order the tools are described; a tool not built here is skipped.
  const char* groups[] = {"inputGroup",     "profilesGroup",   "filmCompressionGroup", "blurGroup",
                          "printCorrectionGroup", "grainGroup", "halationGroup",        "bloomGroup",
                          "filmDamageGroup", "filmBreath",     "overscanName",         "vignetteGroup",
                          "falseColorGroup", "outputGroup",    "exportGroup",          "propertiesGroup"};
  // Index 0 belongs to main_page, so even the first group found must stand at 1 or later. Groups
  // found at 1, 9 and 5 would fail at the third, and the message would name the group at 9 as the
  // one it should follow. A group that is not declared leaves both variables as they were.
  std::size_t last = 0;
  std::string last_name;
  for (const char* group : groups) {
    for (std::size_t i = 0; i < e.params.params.size(); ++i) {
      if (e.params.params[i]->name != group) continue;
      EXPECT_GT(i, last) << group << " is declared before " << last_name;
      last = i;
      last_name = group;
    }
  }
  // The shipped tools mask has neither the blur nor the colour-checker bit.
  for (const char* absent : {"blurEnabled", "blurRRadius", "blurChannelsGroup", "cc_Enabled", "cc_Selector"})
    EXPECT_EQ(e.params.find(absent), nullptr) << absent;
}

TEST_P(SelvantaTest, LoadCreatesTheProgramCacheInTheUserFolder) {
  namespace fs = std::filesystem;
  // Loading the bundle in SetUp is what creates the folder, so the body only looks for it. The
  // search is recursive and checks just the last two path components, which leaves the layout
  // above them free. LUMIVANE_USER_LOCAL must name an existing folder.
  bool found = false;
  for (const auto& entry : fs::recursive_directory_iterator(std::getenv("LUMIVANE_USER_LOCAL")))
    if (entry.is_directory() && entry.path().filename() == "opencl_cache" &&
        entry.path().parent_path().filename() == "com.lumivane.film_pro.v7")
      found = true;
  EXPECT_TRUE(found);
}

TEST_P(SelvantaTest, RendersFinitePixelsOfTheSourceSizeOnEitherQueue) {
  // Starts with one entry of default options, which is all a strict host gets. The lenient host
  // adds one entry for each of the two OpenCL modes.
  std::vector<RenderOptions> queues(1);
  if (!strict()) {  // a strict host hands host memory only
    queues.emplace_back().mode = GpuMode::opencl;
    queues.emplace_back().mode = GpuMode::opencl_buffers;
  }
  for (const RenderOptions& options : queues) {
    FrameBuffer out;
    // The result of render tests true when the frame failed, so ASSERT_FALSE here means success.
    ASSERT_FALSE(instance->render(source, out, options));
    EXPECT_TRUE(instance->take_messages().empty());
    ASSERT_EQ(out.width, source.width);
    ASSERT_EQ(out.height, source.height);
    // Checked before the bytes are read as floats below.
    ASSERT_TRUE(out.is_float);
    // A sample takes four bytes, so i counts channel values and not pixels: a failure at i = 9 is
    // the green of the third pixel.
    for (std::size_t i = 0; i < out.bytes.size() / 4; ++i)
      ASSERT_TRUE(std::isfinite(reinterpret_cast<const float*>(out.bytes.data())[i])) << i;
  }
}

TEST_P(SelvantaTest, AWindowAfterASourceChangeShowsTheChangedSourceOnEitherQueue) {
  // Keeps grain out of the byte-for-byte comparison at the end of this test.
  ASSERT_FALSE(instance->set_param("grainEnabled", "false"));
  FrameBuffer later = source;
  // Every channel moves by 0.25, alpha included, so rows still taken from the old source would
  // differ from the expected ones.
  for (std::size_t i = 0; i < later.bytes.size() / 4; ++i) reinterpret_cast<float*>(later.bytes.data())[i] += 0.25f;
  std::vector<RenderOptions> queues(1);
  if (!strict()) {
    queues.emplace_back().mode = GpuMode::opencl;
    queues.emplace_back().mode = GpuMode::opencl_buffers;
  }
  // The options are copied because the loop body changes them. The reference frame is rendered
  // while they still ask for a single pass over the later source.
  for (RenderOptions options : queues) {
    FrameBuffer fresh, out;
    ASSERT_FALSE(instance->render(later, fresh, options));
    // Rows 0 and 1 first, then rows 2 to 4 after the change.
    options.slices = 2;
    // Only a pointer is handed over, so the frame it points to has to stay alive until the render
    // returns.
    options.later_source = &later;
    ASSERT_FALSE(instance->render(source, out, options));
    EXPECT_TRUE(instance->take_messages().empty());
    // The comparison starts at row 2 and covers the remaining 3 of the 5 rows. Rows 0 and 1 were
    // rendered from the source before its change and are left out.
    EXPECT_EQ(std::memcmp(out.pixel(0, 2), fresh.pixel(0, 2), 3 * static_cast<std::size_t>(out.row_bytes())), 0)
        << "mode " << static_cast<int>(options.mode);
  }
}

// A strict host gives the effect the depths it supports only; the lenient one forces others.
class SelvantaLenientTest : public SelvantaTest {};

TEST_P(SelvantaLenientTest, AnEightBitOutputGivesOneUnsupportedMessageAndNoOutput) {
  RenderOptions options;
  options.output_depth = kOfxBitDepthByte;
  FrameBuffer out;
  EXPECT_TRUE(instance->render(source, out, options));  // the host learns the frame failed
  const auto messages = instance->take_messages();
  // Fatal, because the checks below index the first message. It also rules out a second message
  // for the same failure.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(messages[0].id, "kOfxStatErrUnsupported");
  EXPECT_EQ(messages[0].text, "kOfxStatErrUnsupported");
  // The expected value is as many zero bytes as the output has, so the check holds for a frame
  // left blank and for one that was never allocated.
  EXPECT_EQ(out.bytes, std::vector<unsigned char>(out.bytes.size(), 0));
}

TEST_P(SelvantaTest, HostPreviewWindowsAreSkippedSilently) {
  struct Case {
    int width, height;
    bool rendered;
  };
  // The 550 x 500 window is skipped while the smaller 200 x 181 frame is rendered, so the rule
  // cannot be a plain size limit. One row more than 200 x 180 is enough to get a picture.
  for (const Case c : {Case{200, 180, false}, Case{550, 500, false}, Case{200, 181, true}}) {
    FrameBuffer frame;
    frame.allocate(c.width, c.height, 4, true);
    // The fill must not be zero, because a rendered black frame could not be told from a skipped
    // one by the test for nonzero bytes below.
    std::fill(reinterpret_cast<float*>(frame.bytes.data()), reinterpret_cast<float*>(frame.bytes.data() + frame.bytes.size()), 0.5f);
    FrameBuffer out;
    // A skipped window still counts as a successful render and leaves no message. Only the
    // untouched output tells the two cases apart.
    ASSERT_FALSE(instance->render(frame, out, {}));
    EXPECT_TRUE(instance->take_messages().empty());
    const bool written = std::any_of(out.bytes.begin(), out.bytes.end(), [](unsigned char b) { return b != 0; });
    EXPECT_EQ(written, c.rendered) << c.width << "x" << c.height;
  }
}

TEST_P(SelvantaTest, DisableAllToolsSwitchesEveryToolOff) {
  // Switch every tool on first, so that the button has something to do.
  std::vector<std::string> switches;
  for (const auto& p : instance->effect().params.params) {
    const std::string& n = p->name;
    // A tool switch is recognised by its type and by a name ending in the seven letters "Enabled":
    // for "grainEnabled", 12 letters long, the comparison starts at 5. The length test comes first
    // so that the subtraction cannot wrap around on a short name.
    if (p->type == kOfxParamTypeBoolean && n.size() > 7 && n.compare(n.size() - 7, 7, "Enabled") == 0) {
      switches.push_back(n);
      ASSERT_FALSE(instance->set_param(n, "true")) << n;
    }
  }
  if (switches.empty()) GTEST_SKIP() << "no tool contexts in this build";
  std::vector<std::vector<double>> on;  // some tools exclude others: what switching on left
  for (const auto& n : switches) on.push_back(instance->param(n)->numbers);
  // Only the user's press counts: the same change made by the plug-in or brought by the time line
  // leaves every tool as it was.
  for (const char* reason : {kOfxChangePluginEdited, kOfxChangeTime}) {
    // The action is called directly with hand-made arguments, so that the reason can be chosen.
    // The begin and end calls around it are the bracket OpenFX prescribes for changes, and they
    // carry the reason as well.
    PropertySet in, bracket;
    in.set_string(kOfxPropType, kOfxTypeParameter);
    in.set_string(kOfxPropName, "allDisableButton");
    in.set_string(kOfxPropChangeReason, reason);
    in.set_double(kOfxPropTime, 0.0);
    in.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    bracket.set_string(kOfxPropChangeReason, reason);
    const OfxImageEffectHandle handle = instance->effect().handle();
    plugin->call(kOfxActionBeginInstanceChanged, handle, &bracket);
    const OfxStatus changed = plugin->call(kOfxActionInstanceChanged, handle, &in);
    // Both answers are fine: kOfxStatReplyDefault is how a plug-in says that it did not act on the
    // call.
    EXPECT_TRUE(changed == kOfxStatOK || changed == kOfxStatReplyDefault) << reason;
    plugin->call(kOfxActionEndInstanceChanged, handle, &bracket);
    // Compared with the snapshot and not with 1, since a switch may already have been turned off
    // by another one.
    for (std::size_t i = 0; i < switches.size(); ++i)
      EXPECT_EQ(instance->param(switches[i])->numbers, on[i]) << switches[i] << ", " << reason;
  }
  // The press comes last, because after it every switch is off and the two passes above could no
  // longer show that nothing changed.
  ASSERT_FALSE(instance->press("allDisableButton"));
  EXPECT_TRUE(instance->take_messages().empty());
  for (const auto& n : switches) EXPECT_EQ(instance->param(n)->numbers, std::vector<double>{0.0}) << n;
}

INSTANTIATE_TEST_SUITE_P(Hosts, SelvantaTest, ::testing::Values(false, true), host_name);
// The derived fixture does not bring the base suite's tests with it: a TEST_P belongs to the suite
// it names. So this line runs just the eight-bit test, and only in the lenient host.
INSTANTIATE_TEST_SUITE_P(Hosts, SelvantaLenientTest, ::testing::Values(false), host_name);

}  // namespace
