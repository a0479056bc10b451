// The vignette centre overlay driven by viewer events through the
// command-line host, on the real factory with the two parameters it works on.
#include <lumivane/ofx/factory.hpp>
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/tools.hpp>
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;

// The factory as shipped; where the vignette tool is not built, plus the two
// parameters it declares.
class VignetteFactory : public lumivane::ofx::Factory {
 public:
  VignetteFactory()
      : Factory(lumivane::ofx::kPluginIdentifier, lumivane::ofx::kPluginName, lumivane::ofx::kPluginDescription,
                lumivane::ofx::kToolsMask, lumivane::ofx::kDefaultEnabledMask) {}
  // The shipped description runs first. The two parameters are added only when there is no maker
  // for the vignette tool, as they would otherwise be declared twice.
  void describe_in_context(support::ImageEffectDescriptor& desc, support::Context context) override {
    Factory::describe_in_context(desc, context);
    if (lumivane::ofx::context_maker(lumivane::ofx::Tool::vignette)) return;
    auto position = desc.define_double2d_param("vignettePosition");
    position.set_double_type(kOfxParamDoubleTypeXYAbsolute);
    position.set_default_coordinate_system(kOfxParamCoordinatesNormalised);
    auto flag = desc.define_boolean_param("vignettePositionInteraction");
    // Hidden from the user: it holds the state of the drag, which dragging() below reads back.
    flag.set_secret(true);
  }
};

class PositionOverlayTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofx_host.use_factory(factory));
    ASSERT_TRUE(ofx_host.create(instance));
    // The host's project is 1920 x 1080 until a render sets it.
  }

  std::vector<double> position() const { return instance->param("vignettePosition")->numbers; }
  bool dragging() const { return instance->param("vignettePositionInteraction")->numbers.at(0) != 0; }

  lumivane::ofx::testing::PluginHost ofx_host{lumivane::ofx::testing::host_options(GetParam())};
  VignetteFactory factory;
  std::unique_ptr<host::Instance> instance;
};

TEST_P(PositionOverlayTest, DraggingMapsTheProjectOntoMinusOneToOne) {
  // Each axis maps as 2 * position / size - 1, so 1920 of 1920 gives 1, 960 gives 0, 480 gives
  // -0.5, and 810 of 1080 gives 0.5. The press alone already moves the centre, before any motion.
  EXPECT_TRUE(instance->pen_down({1920, 1080}));
  EXPECT_TRUE(dragging());
  EXPECT_EQ(position(), (std::vector<double>{1.0, 1.0}));
  EXPECT_TRUE(instance->pen_motion({960, 540}));
  EXPECT_EQ(position(), (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(instance->pen_motion({480, 810}));
  EXPECT_EQ(position(), (std::vector<double>{-0.5, 0.5}));
  // Were the release mapped as well, this point would move the centre to (-1, -1).
  EXPECT_TRUE(instance->pen_up({0, 0}));  // the last dragged position stays
  EXPECT_FALSE(dragging());
  EXPECT_EQ(position(), (std::vector<double>{-0.5, 0.5}));
}

TEST_P(PositionOverlayTest, MotionWithoutPenDownIsHandledAndChangesNothing) {
  // Mapped, this point would give about (-0.90, -0.81), so the zeros below show that it was
  // ignored although the event was reported as handled.
  EXPECT_TRUE(instance->pen_motion({100, 100}));
  EXPECT_EQ(position(), (std::vector<double>{0.0, 0.0}));
  EXPECT_FALSE(dragging());
}

TEST_P(PositionOverlayTest, AHiddenDisabledOrHostDrawnPositionLeavesEveryEventUnhandled) {
  const char* blockers[] = {kOfxParamPropSecret, kOfxParamPropEnabled, kOfxParamPropHasHostOverlayHandle};
  for (const char* blocker : blockers) {
    // Makes a new instance for each blocker, so that the property set in the previous pass does
    // not carry over and hide a blocker that has no effect.
    SetUp();
    auto& props = instance->param("vignettePosition")->props;
    // Enabled blocks when it is 0, the other two when they are 1.
    props.set_int(blocker, std::string_view(blocker) == kOfxParamPropEnabled ? 0 : 1);
    EXPECT_FALSE(instance->pen_down({960, 540})) << blocker;
    EXPECT_FALSE(instance->pen_motion({960, 540})) << blocker;
    EXPECT_FALSE(instance->pen_up({960, 540})) << blocker;
    EXPECT_FALSE(dragging());
  }
}

TEST_P(PositionOverlayTest, LosingFocusEndsADragAndRedrawsOnlyThen) {
  // The counter belongs to the host and may already have moved, so the test compares differences.
  // It is read before the pen goes down, and the final + 1 therefore allows the press no redraw of
  // its own.
  const int redraws = ofx_host.host().overlay_redraws.load();
  instance->lose_focus();  // idle: nothing to do
  EXPECT_EQ(ofx_host.host().overlay_redraws.load(), redraws);
  ASSERT_TRUE(instance->pen_down({960, 540}));
  instance->lose_focus();
  EXPECT_FALSE(dragging());
  EXPECT_EQ(ofx_host.host().overlay_redraws.load(), redraws + 1);
}

INSTANTIATE_TEST_SUITE_P(Hosts, PositionOverlayTest, ::testing::Values(false, true),
                         lumivane::ofx::testing::host_name);

}  // namespace
