/*
 * Checks how the vignette context turns host parameters into the vignette part of a State, and
 * what it declares to the host. The fixture tests write values into a fake effect, pass a State
 * through the context at a chosen render time and read the result; what the context leaves alone
 * must come back as it went in. The last test needs no effect instance: it runs the describe step
 * on a descriptor and inspects the recorded properties. Parameters are reached by their literal
 * names, so renaming one means changing it here too.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/vignette_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

// GoogleTest constructs a new fixture object for each test, so parameter edits, keys and removals
// made in one test do not reach the next.
class VignetteContextTest : public ::testing::Test {
 protected:
  void set_centre(double x, double y) { fx().param("vignettePosition").numbers = {x, y}; }
  FakeEffect& fx() { return tool.fake(); }

  Tool<VignetteContext> tool = make_tool<VignetteContext>();
};

TEST_F(VignetteContextTest, DefaultsGiveTheDefaultVignetteOff) {
  const State s = tool.context->update_state(State{}, render_at(0));
  const auto& v = s.vignette_options;
  EXPECT_FALSE(v.enabled);
  EXPECT_FALSE(v.mask_view.mode);
  EXPECT_FALSE(v.position.in_progress);
  EXPECT_FLOAT_EQ(v.exposure.value, -0.25f);
  EXPECT_FLOAT_EQ(v.gradient.value, 50.0f);
  EXPECT_FLOAT_EQ(v.feather.value, 100.0f);
  EXPECT_FLOAT_EQ(v.ratio.value, 0.0f);
  EXPECT_FLOAT_EQ(v.position.coord.x, 0.0f);
  EXPECT_FLOAT_EQ(v.position.coord.y, 0.0f);
}

TEST_F(VignetteContextTest, CentreTurnsOnlyForAnIncludedEnabledHorizontalOverscan) {
  // Expected centre for one combination of the received overscan settings; `enabled` is the
  // overscan's switch, not the vignette's.
  struct Case {
    bool include;
    bool enabled;
    int orientation;
    float x;
    float y;
  };
  set_centre(0.5, 0.2);
  // Only the first case turns the centre: (x, y) becomes (y, -x), so (0.5, 0.2) gives (0.2, -0.5).
  // Each other case changes one condition and must return the centre as set. The vignette itself
  // stays at its default, off, so the centre has to be filled in regardless of that switch.
  for (const Case& c : {Case{true, true, 1, 0.2f, -0.5f}, Case{true, true, 0, 0.5f, 0.2f},
                        Case{true, false, 1, 0.5f, 0.2f}, Case{false, true, 1, 0.5f, 0.2f}}) {
    State received;
    received.overscan.include = c.include;
    received.overscan.enabled = c.enabled;
    received.overscan.film_orientation = c.orientation;
    const State s = tool.context->update_state(received, render_at(0));
    EXPECT_FLOAT_EQ(s.vignette_options.position.coord.x, c.x) << c.include << c.enabled << c.orientation;
    EXPECT_FLOAT_EQ(s.vignette_options.position.coord.y, c.y) << c.include << c.enabled << c.orientation;
  }
}

TEST_F(VignetteContextTest, SlidersAndDragFlagAreReadAtTheRenderTimeSwitchesAtTheirValue) {
  // The gradient runs linearly from 0 at time 0 to 100 at time 10, so time 5 must give 50 and time
  // 7 must give 70.
  fx().set_keys("vignetteGradientSize", {{0, 0}, {10, 100}});
  // Time 5 lies between the key that sets the flag at 4 and the one that clears it at 6, so it
  // reads true; time 7 is past the last key and reads false.
  fx().set_keys("vignettePositionInteraction", {{0, 0}, {4, 1}, {6, 0}});
  fx().set_double("vignetteExposure", 1.5);
  fx().set_double("vignetteRatio", -40);
  fx().set_bool("vignetteEnabled", true);
  fx().set_bool("vignetteMaskMode", true);
  State s = tool.context->update_state(State{}, render_at(5));
  EXPECT_FLOAT_EQ(s.vignette_options.gradient.value, 50.0f);
  EXPECT_TRUE(s.vignette_options.position.in_progress);
  EXPECT_FLOAT_EQ(s.vignette_options.exposure.value, 1.5f);
  EXPECT_FLOAT_EQ(s.vignette_options.ratio.value, -40.0f);
  EXPECT_TRUE(s.vignette_options.enabled);
  EXPECT_TRUE(s.vignette_options.mask_view.mode);
  s = tool.context->update_state(State{}, render_at(7));
  EXPECT_FALSE(s.vignette_options.position.in_progress);
  EXPECT_FLOAT_EQ(s.vignette_options.gradient.value, 70.0f);
}

TEST_F(VignetteContextTest, MissingParametersKeepTheirFieldsButSwitchesReadOff) {
  for (const char* name : {"vignetteGradientSize", "vignettePosition", "vignetteEnabled", "vignetteMaskMode"})
    fx().params.remove(name);
  tool.refetch();
  State received;
  // 12 differs from the parameter's default of 50, so a kept field cannot be mistaken for one
  // refilled from that default.
  received.vignette_options.gradient.value = 12;
  received.vignette_options.position.coord.x = 0.3f;
  // Both switches arrive on, so the false results below show that a missing switch overwrites the
  // received value instead of keeping it.
  received.vignette_options.enabled = true;
  received.vignette_options.mask_view.mode = true;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_FLOAT_EQ(s.vignette_options.gradient.value, 12.0f);
  EXPECT_FLOAT_EQ(s.vignette_options.position.coord.x, 0.3f);
  EXPECT_FALSE(s.vignette_options.enabled);
  EXPECT_FALSE(s.vignette_options.mask_view.mode);
}

TEST_F(VignetteContextTest, DisableAllSwitchesOffAndKeepsTheValues) {
  fx().set_bool("vignetteEnabled", true);
  State received;
  received.vignette_options.enabled = true;
  received.vignette_options.gradient.value = 33;
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.vignette_options.enabled);
  EXPECT_FLOAT_EQ(s.vignette_options.gradient.value, 33.0f);
  // The parameter must go off along with the State: update_state takes the switch from the
  // parameter, so one left on would bring the vignette back at the next render.
  EXPECT_FALSE(fx().get_bool("vignetteEnabled"));
}

TEST(VignetteContextDescribe, DeclaresTheToolWithTheCentreInNormalisedCoordinates) {
  auto d = make_descriptor();
  VignetteContext(kShippedToolsMask, kShippedDefaultEnabledMask, nullptr, nullptr)
      .describe(d->page.get(), *d->descriptor, support::Context::filter);
  // Compares the whole list in order, page and group included, so adding, dropping or reordering a
  // declaration fails here.
  EXPECT_EQ(d->effect.param_names(),
            (std::vector<std::string>{"main_page", "vignetteGroup", "vignetteExposure", "vignetteGradientSize",
                                      "vignetteGradientFeather", "vignettePositionInteraction", "vignetteRatio",
                                      "vignettePosition", "vignetteMaskMode", "vignetteEnabled"}));
  const auto& centre = d->effect.param("vignettePosition").props;
  EXPECT_EQ(centre.get_string(kOfxPropLabel), "Center");
  EXPECT_FALSE(centre.has(kOfxPropShortLabel));
  EXPECT_EQ(centre.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
  EXPECT_EQ(centre.get_string(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
  EXPECT_EQ(centre.get_string(kOfxParamPropParent), "vignetteGroup");
  EXPECT_FALSE(centre.has(kOfxParamPropUseHostOverlayHandle));
  // The viewer overlay uses this parameter as its drag flag, by this exact name; it is secret, so
  // the host does not show it to the user.
  const auto& dragging = d->effect.param("vignettePositionInteraction").props;
  EXPECT_EQ(dragging.get_int(kOfxParamPropSecret), 1);
  EXPECT_FALSE(dragging.has(kOfxParamPropAnimates));
  const auto& exposure = d->effect.param("vignetteExposure").props;
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropDefault), -0.25);
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropMin), -2.0);
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropIncrement), 1.0);
  EXPECT_EQ(d->effect.param("vignetteEnabled").props.get_int(kOfxParamPropDefault), 0);
}

}  // namespace
}  // namespace lumivane::ofx::testing
