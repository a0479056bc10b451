/*
 * Checks how the blur tool links its three channel radii and what it passes on to a render. With
 * gang on, a user edit of one radius makes changed_param copy it to the other two parameters,
 * while the State stays as it was until update_state reads the parameters at the render time. The
 * tests share a fixture that holds one tool and compares radii before and after an edit.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/blur_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kRadii[] = {"blurRRadius", "blurGRadius", "blurBRadius"};

class BlurContextTest : public ::testing::Test {
 protected:
  void set_radii(double r, double g, double b) {
    fx().set_double("blurRRadius", r);
    fx().set_double("blurGRadius", g);
    fx().set_double("blurBRadius", b);
  }
  std::vector<double> radii() {
    std::vector<double> v;
    for (const char* name : kRadii) v.push_back(fx().get_double(name));
    return v;
  }
  // Sums the write counts of the three radii. Values placed through set_radii do not add to it, so
  // a nonzero result means the context wrote.
  int writes() {
    int n = 0;
    for (const char* name : kRadii) n += fx().param(name).set_count;
    return n;
  }
  FakeEffect& fx() { return tool.fake(); }

  Tool<BlurContext> tool = make_tool<BlurContext>();
};

TEST_F(BlurContextTest, GangCopiesTheEditedRadiusToTheOtherTwo) {
  struct Case {
    const char* edited;
    std::vector<double> before;
    std::vector<double> after;
  };
  // Gang is on in a new instance, so no case has to switch it on. Each case edits a different
  // radius whose value differs from at least one other; with {1, 20, 3} and green edited, all
  // three become 20.
  for (const Case& c : {Case{"blurRRadius", {10, 4, 4}, {10, 10, 10}}, Case{"blurGRadius", {1, 20, 3}, {20, 20, 20}},
                        Case{"blurBRadius", {5, 5, 30}, {30, 30, 30}}}) {
    set_radii(c.before[0], c.before[1], c.before[2]);
    const State s = tool.context->changed_param(State{}, user_edit(), c.edited);
    EXPECT_EQ(radii(), c.after) << c.edited;
    EXPECT_EQ(s.blur.red_radius.value, State{}.blur.red_radius.value);  // the State waits for the render
  }
}

TEST_F(BlurContextTest, NothingIsCopiedWhenGangIsOffTheRadiiAreEqualOrTheEditIsNotTheUsers) {
  set_radii(10, 4, 4);
  // Three calls that must each leave {10, 4, 4} alone: a plug-in edit, a time change, and a user
  // edit with gang off. Reacting to plug-in edits would let the tool answer its own copies.
  tool.context->changed_param(State{}, plugin_edit(), "blurRRadius");
  tool.context->changed_param(State{}, support::InstanceChangedArgs{support::ChangeReason::time}, "blurRRadius");
  fx().set_bool("blurGang", false);
  tool.context->changed_param(State{}, user_edit(), "blurRRadius");
  EXPECT_EQ(radii(), (std::vector<double>{10, 4, 4}));

  fx().set_bool("blurGang", true);
  set_radii(6, 6, 6);
  tool.context->changed_param(State{}, user_edit(), "blurGRadius");
  // Comparing values could not show a needless copy of 6 over 6, so the writes are counted
  // instead.
  EXPECT_EQ(writes(), 0);
}

TEST_F(BlurContextTest, SwitchingGangOnDoesNotEqualiseTheRadii) {
  fx().set_bool("blurGang", false);
  set_radii(1, 2, 3);
  fx().set_bool("blurGang", true);
  // Editing gang itself copies nothing, because no radius was edited to serve as the source. The
  // next user edit of blue then spreads its 3.
  tool.context->changed_param(State{}, user_edit(), "blurGang");
  EXPECT_EQ(radii(), (std::vector<double>{1, 2, 3}));
  tool.context->changed_param(State{}, user_edit(), "blurBRadius");
  EXPECT_EQ(radii(), (std::vector<double>{3, 3, 3}));
}

TEST_F(BlurContextTest, GangNeedsAllThreeRadii) {
  fx().params.remove("blurBRadius");
  tool.refetch();
  fx().set_double("blurRRadius", 9);
  tool.context->changed_param(State{}, user_edit(), "blurRRadius");
  // Green keeps its initial 4 rather than taking red's 9: with blue missing, not even the
  // remaining pair is linked.
  EXPECT_EQ(fx().get_double("blurGRadius"), 4);
}

TEST_F(BlurContextTest, UpdateWritesSwitchesAndRadiiAtTheRenderTime) {
  fx().set_bool("blurEnabled", true);
  fx().set_bool("blurLegacy", true);
  fx().set_bool("blurGang", false);
  // At time 5, halfway between (0, 0) and (10, 120), red reads 60. Gang is off, so the three radii
  // can differ.
  fx().set_keys("blurRRadius", {{0, 0}, {10, 120}});
  fx().set_double("blurGRadius", 2.5);
  fx().set_double("blurBRadius", 60);
  const State s = tool.context->update_state(State{}, render_at(5));
  EXPECT_TRUE(s.blur.enabled);
  EXPECT_TRUE(s.blur.legacy);
  EXPECT_FALSE(s.blur.gang);
  EXPECT_FLOAT_EQ(s.blur.red_radius.value, 60.0f);
  EXPECT_FLOAT_EQ(s.blur.green_radius.value, 2.5f);
  EXPECT_FLOAT_EQ(s.blur.blue_radius.value, 60.0f);
  EXPECT_FALSE(s.blur.include);
}

TEST_F(BlurContextTest, DisableAllLeavesTheBlurOn) {
  fx().set_bool("blurEnabled", true);
  State received;
  received.blur.enabled = true;
  // Both the State flag and the parameter must survive, since the next render takes the flag from
  // the parameter.
  EXPECT_TRUE(tool.context->disable_all(received, user_edit(), "allDisableButton").blur.enabled);
  EXPECT_TRUE(fx().get_bool("blurEnabled"));
}

}  // namespace
}  // namespace lumivane::ofx::testing
