// Switching overscan off drops the gate patches of the process-wide gates cache; run on the
// OpenCL device.

#include "tool_fixture.hpp"

#include <lumivane/framework/gate_cache.hpp>
#include <lumivane/framework/gate_repository.hpp>
#include <lumivane/gpu/device_cache.hpp>
#include <lumivane/ofx/contexts/overscan_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

TEST(OverscanGatePatches, SwitchingOverscanOffDropsThemAndTheNextFrameBuildsThemAgain) {
  // Outlives the gate textures, which the process-wide cache may hold until exit.
  static gpu_device_cache devices;
  BorrowedQueue queue(devices);
  ASSERT_NE(queue.get(), nullptr) << "no OpenCL device admitted";

  auto& cache = *impl::gates_cache_instance();
  states::Overscan overscan;
  overscan.static_gate = true;  // every frame asks for the same gate frame, so its patch is reused
  cache.set_bundle(impl::repo_find(*impl::gate_repo(), impl::default_gate_id_hash()));
  cache.set_state(overscan);
  TextureDesc target;
  target.width = 64;
  target.height = 36;
  const auto first = cache.get_gate_patch(queue.get(), target, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.get_gate_patch(queue.get(), target, false), first);

  auto tool = make_tool<OverscanContext>();
  FakeEffect& fx = tool.fake();
  fx.set_bool("overscanEnabled", true);
  tool.context->changed_param(State{}, user_edit(), "overscanEnabled");
  EXPECT_EQ(cache.get_gate_patch(queue.get(), target, false), first);

  fx.set_bool("overscanEnabled", false);
  tool.context->changed_param(State{}, plugin_edit(), "overscanEnabled");
  EXPECT_EQ(cache.get_gate_patch(queue.get(), target, false), first);
  tool.context->changed_param(State{}, user_edit(), "overscanEnabled");
  const auto rebuilt = cache.get_gate_patch(queue.get(), target, false);
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt, first);
  cache.reset();
}

}  // namespace
}  // namespace lumivane::ofx::testing
