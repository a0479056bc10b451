// Switching film damage off gives the damage patch textures back; run on the OpenCL device.

#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/framework/patch_bundle.hpp>
#include <lumivane/framework/patch_cache.hpp>
#include <lumivane/gpu/device_cache.hpp>
#include <lumivane/gpu/opencl/backend.hpp>
#include <lumivane/ofx/contexts/film_damage_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

TEST(FilmDamagePatchTextures, SwitchingDamageOffFreesThemAndTheNextDrawBuildsThemAgain) {
  // Outlives the patch textures, which the process-wide cache may hold until exit.
  static gpu_device_cache devices;
  BorrowedQueue queue(devices);
  ASSERT_NE(queue.get(), nullptr) << "no OpenCL device admitted";

  const auto& repo = *impl::patch_repo();
  const auto& dust = impl::repo_find(repo, repo.get_list({}).at(0));
  ASSERT_TRUE(dust);
  const auto& patch = dust->get_patch(dust->get_sizes().at(0), 0);
  auto& cache = *impl::patch_cache_instance();
  const auto first = cache.get_texture(queue.get(), patch, 0);
  ASSERT_TRUE(first);

  auto tool = make_tool<FilmDamageContext>();
  FakeEffect& fx = tool.fake();
  fx.set_bool("filmDamageEnabled", true);
  tool.context->changed_param(State{}, user_edit(), "filmDamageEnabled");
  EXPECT_EQ(cache.get_texture(queue.get(), patch, 0), first);

  fx.set_bool("filmDamageEnabled", false);
  tool.context->changed_param(State{}, plugin_edit(), "filmDamageEnabled");
  EXPECT_EQ(cache.get_texture(queue.get(), patch, 0), first);
  tool.context->changed_param(State{}, user_edit(), "filmDamageEnabled");
  const auto rebuilt = cache.get_texture(queue.get(), patch, 0);
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt, first);
  cache.clear();
  opencl::wait_for_program_binaries();  // the process does not end while the cache is written
}

}  // namespace
}  // namespace lumivane::ofx::testing
