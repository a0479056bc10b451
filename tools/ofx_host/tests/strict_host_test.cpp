// The host's strict mode against the probe plug-in: what a minimal conforming host answers, the
// images and render calls it hands over, projects and reloading a module.
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace lumivane::ofx_host;

// With string_choice off, the host refuses the string choice type and the plug-in has to manage
// with an indexed choice.
HostOptions strict_options(bool string_choice = true) {
  HostOptions options;
  options.strict = true;
  options.string_choice = string_choice;
  return options;
}

// Each test starts with a strict host, the probe bundle, one instance of its plug-in and a small
// source picture. Tests either render through the instance or call the C suites as a plug-in
// would, and may call make again to change the host's options halfway.
class StrictHostTest : public ::testing::Test {
 protected:
  void make(HostOptions options) {
    // The instance goes before the host it runs in; TearDown keeps the same order.
    instance.reset();
    host.reset();
    host = std::make_unique<Host>(options);
    auto loaded = host->load_bundle(std::getenv("LUMIVANE_PROBE_BUNDLE"));
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Neither this pointer nor the plugin pointer keeps the bundle loaded, so both have to be set
    // again after the host is replaced or the bundle unloaded.
    bundle = *loaded;
    plugin = bundle->plugins.at(0).get();
    auto created = host->create_instance(*plugin);
    ASSERT_TRUE(created) << created.error().message();
    instance = std::move(*created);
    // Red grows with x and green with y, so a shifted or flipped row shows up in the result. Texel
    // (3, 2) holds 0.3, 0.4, 0.25 and 0.7.
    source.allocate(6, 4, 4, true);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        float* p = source.pixel(x, y);
        p[0] = 0.1f * x, p[1] = 0.2f * y, p[2] = 0.05f * (x + y), p[3] = 0.5f + 0.1f * y;
      }
  }
  void SetUp() override { make(strict_options()); }

  // The error tests true on failure. The check is a non-fatal one because fatal assertions cannot
  // be used in a function that returns a value.
  FrameBuffer render(const RenderOptions& options = {}) {
    FrameBuffer out;
    auto e = instance->render(source, out, options);
    EXPECT_FALSE(e) << e.message();
    return out;
  }

  // Fetched through the host's C interface, so the tests see the status codes that a plug-in gets.
  const OfxParameterSuiteV1& params() const {
    return *static_cast<const OfxParameterSuiteV1*>(host->ofx_host()->fetchSuite(nullptr, kOfxParameterSuite, 1));
  }
  const OfxPropertySuiteV1& properties() const {
    return *static_cast<const OfxPropertySuiteV1*>(host->ofx_host()->fetchSuite(nullptr, kOfxPropertySuite, 1));
  }

  void TearDown() override {
    instance.reset();
    host.reset();
  }

  // Declared before the instance, so that it is also destroyed after it when the members go in
  // reverse order.
  std::unique_ptr<Host> host;
  Bundle* bundle = nullptr;
  Plugin* plugin = nullptr;
  std::unique_ptr<Instance> instance;
  FrameBuffer source;
};

TEST_F(StrictHostTest, KnowsOnlyTheStandardPropertiesAndNoGpuRendering) {
  // The probe asks for OpenCL rendering, which this host does not know; describing still worked.
  EXPECT_FALSE(plugin->descriptor->props.has(kOfxImageEffectPropOpenCLRenderSupported));
  EXPECT_FALSE(host->properties().has(kOfxImageEffectPropOpenCLRenderSupported));
  // The comparison includes the order, with float first.
  EXPECT_EQ(host->properties().get_strings(kOfxImageEffectPropSupportedPixelDepths),
            (std::vector<std::string>{kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte}));
  const OfxPropertySetHandle effect = plugin->descriptor->props.handle();
  EXPECT_EQ(properties().propSetString(effect, kOfxImageEffectPluginPropGrouping, 0, "Tests"), kOfxStatOK);
  // Three answers are told apart here: a known property is taken, an invented name is unknown, and
  // a known name written with the wrong type is a value error.
  EXPECT_EQ(properties().propSetString(effect, "OfxImageEffectPropInvented", 0, "x"), kOfxStatErrUnknown);
  EXPECT_EQ(properties().propSetInt(effect, kOfxImageEffectPluginPropGrouping, 0, 1), kOfxStatErrValue);
  PropertySet& gain = instance->param("gain")->props;
  EXPECT_EQ(properties().propSetDouble(gain.handle(), kOfxParamPropDisplayMax, 0, 3.0), kOfxStatOK);
  // The name is a standard one but belongs to choices, so on a double parameter it counts as
  // unknown.
  EXPECT_EQ(properties().propSetString(gain.handle(), kOfxParamPropChoiceEnum, 0, "x"), kOfxStatErrUnknown);

  RenderOptions gpu;
  gpu.mode = GpuMode::opencl;
  FrameBuffer out;
  // True means that an error came back: the strict host refuses the OpenCL render.
  EXPECT_TRUE(instance->render(source, out, gpu));
}

// The probe declares no animation flag: each of its parameters that holds a value animates by the
// standard's default, whatever its kind; one without a value, or declared still, takes no keys.
TEST_F(StrictHostTest, EveryKindOfParameterAnimatesUnlessItHoldsNoValueOrIsDeclaredStill) {
  for (const char* kind : {kOfxParamHostPropSupportsBooleanAnimation, kOfxParamHostPropSupportsChoiceAnimation,
                           kOfxParamHostPropSupportsStrChoiceAnimation, kOfxParamHostPropSupportsStringAnimation,
                           kOfxParamHostPropSupportsCustomAnimation})
    EXPECT_EQ(host->properties().get_int(kind), 1) << kind;
  // A custom parameter, which the probe does not declare.
  ParamSet own(nullptr);
  // Defined in a set of its own, outside the instance; the loop below falls back to this set when
  // the instance does not know the name.
  ASSERT_EQ(params().paramDefine(own.handle(), kOfxParamTypeCustom, "curve", nullptr), kOfxStatOK);

  // The statuses expected from the strict and the lenient host. They differ only for "shout", a
  // push button, which has no value to animate.
  struct Case {
    const char* name;
    OfxStatus strict, lenient;
  };
  const Case cases[] = {{"gain", kOfxStatOK, kOfxStatOK},        {"steps", kOfxStatOK, kOfxStatOK},
                        {"tint", kOfxStatOK, kOfxStatOK},        {"centre", kOfxStatOK, kOfxStatOK},
                        {"invert", kOfxStatOK, kOfxStatOK},      {"channel", kOfxStatOK, kOfxStatOK},
                        {"mode", kOfxStatOK, kOfxStatOK},        {"note", kOfxStatOK, kOfxStatOK},
                        {"curve", kOfxStatOK, kOfxStatOK},       {"shout", kOfxStatErrMissingHostFeature, kOfxStatOK}};
  for (bool strict : {true, false}) {
    // The first pass uses the strict host from SetUp; the second replaces it with a host of
    // default options.
    if (!strict) make({});
    for (const Case& c : cases) {
      Param* found = instance->param(c.name);
      Param& p = found ? *found : *own.find(c.name);
      if (p.type != kOfxParamTypePushButton) EXPECT_EQ(p.props.get_int(kOfxParamPropAnimates), 1) << c.name;
      unsigned int keys = 7;
      EXPECT_EQ(params().paramDeleteAllKeys(p.handle()), strict ? c.strict : c.lenient) << c.name;
      EXPECT_EQ(params().paramGetNumKeys(p.handle(), &keys), strict ? c.strict : c.lenient) << c.name;
    }
  }
  // A parameter declared not to animate refuses them, and its keys, in the strict host only.
  for (bool strict : {true, false}) {
    // A new instance for each pass, so the changed animation flag does not carry over.
    make(strict ? strict_options() : HostOptions{});
    instance->param("invert")->props.set_int(kOfxParamPropAnimates, 0);
    const OfxStatus refused = strict ? kOfxStatErrMissingHostFeature : kOfxStatOK;
    EXPECT_EQ(params().paramDeleteAllKeys(instance->param("invert")->handle()), refused);
    // set_key returns an error that tests true, so the strict host is expected to fail and the
    // lenient one to accept the key.
    EXPECT_EQ(static_cast<bool>(instance->set_key("invert", 3, "true")), strict);
  }
}

// The probe reads its gain, inversion, mode and tint at the render time.
TEST_F(StrictHostTest, RendersReadKeyedValuesAtTheirTime) {
  ASSERT_FALSE(instance->set_key("gain", 0, "0.5"));
  ASSERT_FALSE(instance->set_key("gain", 10, "1.5"));
  // The later key is set first, here and for "mode", so the host has to sort by time and not by
  // order of arrival.
  ASSERT_FALSE(instance->set_key("invert", 10, "true"));
  ASSERT_FALSE(instance->set_key("invert", 0, "false"));
  ASSERT_FALSE(instance->set_key("mode", 20, "time"));
  ASSERT_FALSE(instance->set_key("mode", 0, "gain"));
  EXPECT_EQ(instance->param("gain")->props.get_int(kOfxParamPropAnimates), 1);
  const float red = source.pixel(3, 2)[0];
  // Traced for red 0.3: at 5 the gain is halfway between 0.5 and 1.5, so 1.0 leaves 0.3; at 9 it
  // is 1.4 and inversion is still off; at 10 the gain is 1.5 and inversion starts, giving 1 - 0.45
  // = 0.55; at 20 the mode turns to time, giving 1 - 20 = -19.
  struct Case {
    double time;
    float red;
  };
  // Reals follow the line between two keys; the others hold the earlier key; before the first and
  // after the last key its value holds.
  for (const Case& c : {Case{-4, red * 0.5f}, Case{0, red * 0.5f}, Case{5, red}, Case{9, red * 1.4f},
                        Case{10, 1.0f - red * 1.5f}, Case{15, 1.0f - red * 1.5f}, Case{20, 1.0f - 20.0f},
                        Case{30, 1.0f - 30.0f}}) {
    RenderOptions at;
    at.time = c.time;
    EXPECT_FLOAT_EQ(render(at).pixel(3, 2)[0], c.red) << "at " << c.time;
  }

  // The key operations see the keys in time order.
  const OfxParamHandle gain = instance->param("gain")->handle();
  unsigned int count = 0;
  OfxTime time = -1;
  int index = -1;
  EXPECT_EQ(params().paramGetNumKeys(gain, &count), kOfxStatOK);
  EXPECT_EQ(count, 2u);
  // Key indices count from zero, so with two keys index 1 is the last and index 2 is refused.
  EXPECT_EQ(params().paramGetKeyTime(gain, 1, &time), kOfxStatOK);
  EXPECT_EQ(time, 10);
  EXPECT_EQ(params().paramGetKeyTime(gain, 2, &time), kOfxStatErrBadIndex);
  // The direction argument picks the key: 0 wants one exactly at the time, -1 the nearest before
  // and 1 the nearest after. Time 5 lies between the keys, so 0 fails, -1 finds index 0 and 1
  // finds index 1.
  EXPECT_EQ(params().paramGetKeyIndex(gain, 10, 0, &index), kOfxStatOK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(params().paramGetKeyIndex(gain, 5, 0, &index), kOfxStatFailed);
  EXPECT_EQ(params().paramGetKeyIndex(gain, 5, -1, &index), kOfxStatOK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(params().paramGetKeyIndex(gain, 5, 1, &index), kOfxStatOK);
  EXPECT_EQ(index, 1);
  // The search forward excludes the given time itself, and nothing follows the last key.
  EXPECT_EQ(params().paramGetKeyIndex(gain, 10, 1, &index), kOfxStatFailed);
  EXPECT_EQ(params().paramDeleteKey(gain, 5), kOfxStatErrBadIndex);
  EXPECT_EQ(params().paramDeleteKey(gain, 10), kOfxStatOK);
  RenderOptions at_five;
  at_five.time = 5;
  // Only the key at time 0 is left, with gain 0.5, and inversion does not start until 10.
  EXPECT_FLOAT_EQ(render(at_five).pixel(3, 2)[0], red * 0.5f) << "one key holds at every time";

  // An edit of a keyed parameter sets the key at the host's time; with the keys deleted the value
  // at that time stays.
  ASSERT_FALSE(instance->set_param("gain", "2"));
  EXPECT_EQ(params().paramGetNumKeys(gain, &count), kOfxStatOK);
  // Still one key: the edit replaced the value of the key at time 0 and did not add a second one.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(params().paramDeleteAllKeys(gain), kOfxStatOK);
  EXPECT_EQ(instance->param("gain")->numbers, std::vector<double>{2.0});
  EXPECT_FLOAT_EQ(render(at_five).pixel(3, 2)[0], red * 2.0f);
}

TEST_F(StrictHostTest, WithoutStringChoiceTheChoiceWorksByIndexAndKeepsItsId) {
  make(strict_options(false));
  EXPECT_FALSE(host->properties().has(kOfxParamHostPropSupportsStrChoice));
  ParamSet set(nullptr);
  // A string choice cannot be defined at all now, so the plug-in's "mode" must have been declared
  // as another type.
  EXPECT_EQ(params().paramDefine(set.handle(), kOfxParamTypeStrChoice, "late", nullptr), kOfxStatErrUnknown);

  Param& mode = *instance->param("mode");
  // The parameter keeps its name but becomes an indexed choice whose options are the labels.
  ASSERT_EQ(mode.type, kOfxParamTypeChoice);
  EXPECT_EQ(mode.props.get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Copy", "Apply gain", "Frame time"}));
  EXPECT_EQ(mode.numbers, std::vector<double>{1.0});  // the default "gain"
  ASSERT_FALSE(instance->set_param("mode", "Frame time"));
  // Choosing by label moves the index to 2, and the companion parameter "modeId" has to follow
  // with the matching id, which does not depend on the option's position.
  EXPECT_EQ(instance->param("modeId")->text, "time");
  RenderOptions at_seven;
  at_seven.time = 7;
  // In time mode the source does not matter, so the green channel equals the render time.
  EXPECT_FLOAT_EQ(render(at_seven).pixel(2, 1)[1], 7.0f);
}

TEST_F(StrictHostTest, PaddedAndTopDownRowsRenderLikeTightRows) {
  ASSERT_FALSE(instance->set_param("gain", "0.5"));
  const FrameBuffer tight = render();
  for (RowLayout rows : {RowLayout::padded, RowLayout::top_down}) {
    RenderOptions options;
    options.rows = rows;
    // All bytes are compared, so the returned frame must look the same whatever row layout the
    // plug-in was given.
    EXPECT_EQ(render(options).bytes, tight.bytes) << static_cast<int>(rows);
  }
}

TEST_F(StrictHostTest, SlicesOnSeveralThreadsMakeOneFrameAndAWindowIsAllThatIsWritten) {
  ASSERT_FALSE(instance->set_param("gain", "0.5"));
  const FrameBuffer whole = render();
  RenderOptions sliced;
  // Four rows do not divide evenly by three, so the slices differ in height and still have to
  // cover each row.
  sliced.slices = 3;
  EXPECT_EQ(render(sliced).bytes, whole.bytes);

  RenderOptions window;
  // The corners are x1, y1, x2, y2 with the upper ones excluded: columns 1 to 3 of rows 2 and 3.
  // The frame ends at row 4, so the test below needs no upper limit for y.
  window.window = OfxRectI{1, 2, 4, 4};
  const FrameBuffer part = render(window);
  for (int y = 0; y < part.height; ++y)
    for (int x = 0; x < part.width; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 2;
      EXPECT_EQ(part.pixel(x, y)[0], inside ? whole.pixel(x, y)[0] : 0.0f) << x << "," << y;
    }
}

TEST_F(StrictHostTest, AHalfScaleRenderSeesTheSourceSampledTwoToOne) {
  ASSERT_FALSE(instance->set_param("gain", "0.5"));
  const FrameBuffer whole = render();
  RenderOptions half;
  half.render_scale = 0.5;
  const FrameBuffer small = render(half);
  ASSERT_EQ(small.width, 3);
  ASSERT_EQ(small.height, 2);
  // Every second texel is taken without averaging: small (2, 1) comes from source (4, 2), so its
  // red is 0.4 * 0.5 = 0.2. The same arithmetic runs on the same input, which allows an exact
  // comparison.
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(small.pixel(x, y)[c], whole.pixel(2 * x, 2 * y)[c]);
}

TEST_F(StrictHostTest, AProjectRestoresThePersistentValuesIntoANewInstance) {
  // The process id in the name keeps test processes that run at the same time from sharing a file.
  const auto project =
      std::filesystem::temp_directory_path() / ("lumivane-host-project-" + std::to_string(::getpid()) + ".txt");
  // So many digits would reveal a project file that rounds its numbers.
  ASSERT_FALSE(instance->set_param("gain", "0.123456789012345"));
  ASSERT_FALSE(instance->set_param("mode", "time"));
  ASSERT_FALSE(instance->set_param("centre", "0.5, -1"));
  ASSERT_FALSE(instance->set_param("invert", "true"));
  instance->param("note")->text = "tab\there\nand \\ newline";  // not persistent
  ASSERT_FALSE(instance->save_project(project.string()));
  auto restored = host->create_instance(*plugin, {}, project.string());
  // Removed before the assertion, so a failed restore leaves no file behind.
  std::filesystem::remove(project);
  ASSERT_TRUE(restored) << restored.error().message();
  // "steps" and "tint" were not edited, so this also covers values that still stand at their
  // defaults.
  for (const char* name : {"gain", "centre", "invert", "steps", "tint"})
    EXPECT_EQ((*restored)->param(name)->numbers, instance->param(name)->numbers) << name;
  EXPECT_EQ((*restored)->param("mode")->text, "time");
  EXPECT_EQ((*restored)->param("note")->text, "");
  // A project that cannot be read makes the creation fail; it does not fall back to an instance
  // with default values.
  EXPECT_FALSE(host->create_instance(*plugin, {}, "/nonexistent/project.txt"));
}

TEST_F(StrictHostTest, AnUnloadedBundleLoadsAgain) {
  // The instance runs code from the module, so it has to go before the module is unloaded.
  instance.reset();
  // The second round unloads a bundle that was itself a reload. The instance made in each round
  // ends with the loop body, ahead of the next unload.
  for (int cycle = 0; cycle < 2; ++cycle) {
    host->unload_bundle(bundle);
    auto loaded = host->load_bundle(std::getenv("LUMIVANE_PROBE_BUNDLE"));
    ASSERT_TRUE(loaded) << loaded.error().message();
    bundle = *loaded;
    auto created = host->create_instance(*bundle->plugins.at(0));
    ASSERT_TRUE(created) << created.error().message();
    FrameBuffer out;
    EXPECT_FALSE((*created)->render(source, out, {}));
  }
}

}  // namespace
