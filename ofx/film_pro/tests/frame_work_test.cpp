// The work one frame asks of OpenCL, counted by the counting layer between the plug-in and the
// OpenCL library: a frame whose tools change nothing runs its transfers and nothing else, and a
// frame after the first allocates no frame-sized memory, in the lenient and the strict host.
#include "opencl_counter.hpp"
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace host = lumivane::ofx_host;
using lumivane::testing::count_memory_made_from;
using lumivane::testing::opencl_work;
using lumivane::testing::OpenClWork;

constexpr int kWidth = 320;
constexpr int kHeight = 180;

class FrameWorkTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofx_host_.load_bundle(lumivane::ofx::testing::environment("LUMIVANE_SELVANTA_BUNDLE")));
    ASSERT_TRUE(ofx_host_.create(instance_));
  }

  // Renders the chart at the time and returns the work of that frame alone.
  OpenClWork frame(double time) {
    host::RenderOptions options;
    options.time = time;
    const OpenClWork before = opencl_work();
    lumivane::ofx::testing::render(*instance_, chart_, options);
    return opencl_work() - before;
  }

  lumivane::ofx::testing::PluginHost ofx_host_{lumivane::ofx::testing::host_options(GetParam())};
  std::unique_ptr<host::Instance> instance_;
  const host::FrameBuffer chart_ = host::make_test_chart(kWidth, kHeight);
};

// After "Disable All Tools" the frame is uploaded and downloaded (through a kernel each way, for
// the half-float textures), and only the white balance of the input tool, which has no switch,
// runs between: its matrices round the picture a little even at neutral settings.
TEST_P(FrameWorkTest, AFrameWithEveryToolOffRunsOnlyWhatChangesThePicture) {
  ASSERT_FALSE(instance_->set_param("precisionComputation", "half"));
  ASSERT_FALSE(instance_->press("allDisableButton"));
  frame(0);
  EXPECT_EQ(frame(1).launches, 3);
}

// The first frame makes the frame-sized textures and buffers; the next frame of the size takes
// them again, the grain canvas among them.
TEST_P(FrameWorkTest, AFrameAfterTheFirstMakesNoFrameSizedMemory) {
  count_memory_made_from(static_cast<unsigned long>(kWidth) * kHeight * 4);
  frame(0);
  const OpenClWork second = frame(1);
  EXPECT_GT(second.launches, 2);
  EXPECT_EQ(second.large_memory_made, 0);
  count_memory_made_from(~0ul);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FrameWorkTest, ::testing::Values(false, true), lumivane::ofx::testing::host_name);

}  // namespace
