/*
 * Checks that outputImpact reaches the output opacity as a percentage read at the render time, and
 * that disabling all effects leaves it alone.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/output_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

TEST(OutputContext, TotalImpactFollowsTheRenderTime) {
  auto tool = make_tool<OutputContext>();
  EXPECT_EQ(tool.context->update_state(State{}, render_at(0)).output.opacity.value, 100.0f);
  tool.fake().set_double("outputImpact", 50);
  EXPECT_EQ(tool.context->update_state(State{}, render_at(0)).output.opacity.value, 50.0f);
  // The keys run from 0 at time 0 to 100 at time 4, so time 1 gives 25. The value stays in percent
  // although out_max is 1.
  tool.fake().set_keys("outputImpact", {{0, 0}, {4, 100}});
  const State s = tool.context->update_state(State{}, render_at(1));
  EXPECT_FLOAT_EQ(s.output.opacity.value, 25.0f);
  EXPECT_EQ(s.output.opacity.out_max, 1.0f);
}

TEST(OutputContext, WithoutTheParameterTheLookAppliesInFull) {
  auto tool = make_tool<OutputContext>();
  tool.fake().params.remove("outputImpact");
  // The context has to fetch its parameters again to notice the removal; it then replaces the
  // received 20 with the maximum.
  tool.refetch();
  State received;
  received.output.opacity.value = 20;
  EXPECT_EQ(tool.context->update_state(received, render_at(0)).output.opacity.value, received.output.opacity.max);
}

TEST(OutputContext, DisableAllKeepsTheTotalImpact) {
  auto tool = make_tool<OutputContext>();
  tool.fake().set_double("outputImpact", 40);
  State received;
  received.output.opacity.value = 40;
  EXPECT_EQ(tool.context->disable_all(received, user_edit(), "allDisableButton").output.opacity.value, 40.0f);
  // A count of 0 shows the parameter was never written, not merely written back with the same
  // value.
  EXPECT_EQ(tool.fake().param("outputImpact").set_count, 0);
}

}  // namespace
}  // namespace lumivane::ofx::testing
