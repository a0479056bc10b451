// This machine has the CUDA toolkit but no NVIDIA driver: the back end must load, find no
// device and fail every GPU operation with a report instead of ending the process.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Context.hpp"
#include "DeviceCache.hpp"
#include "Driver.hpp"
#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/impl/platform.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane::cuda {
namespace {

// A skip in SetUp also keeps the test body from running, so the expectations below apply only
// where no driver is available.
class NoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (driver::available()) GTEST_SKIP() << "a CUDA driver is installed";
  }
};

TEST_F(NoDevice, TheCudaBackEndIsTheLinkedPlatform) { EXPECT_STREQ(impl::platform().name(), "CUDA"); }

// Having no device is an ordinary state here: the defaults are null and nothing throws. The
// library's neutral pool must agree, with -1 as the id of its default device.
TEST_F(NoDevice, PoolIsEmpty) {
  DevicePool pool;
  EXPECT_TRUE(pool.get_device_list().empty());
  EXPECT_EQ(pool.get_default_device(), nullptr);
  EXPECT_EQ(pool.get_default_command_queue(), nullptr);

  lumivane::gpu_device_cache neutral;
  EXPECT_TRUE(neutral.get_device_list().empty());
  EXPECT_EQ(neutral.get_default_command_queue(), nullptr);
  EXPECT_FALSE(neutral.return_command_queue(nullptr));
  EXPECT_EQ(device::get_id(neutral.get_default_device()), -1);
}

TEST_F(NoDevice, OperationsOnAQueueFailWithTheCudaReport) {
  // Ends at the colon before the source line number, so the check survives edits to that file.
  const std::string prefix = "CUDA error at src/platforms/cuda/Context.cpp:";
  const std::string call = ": cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)";
  try {
    // A null queue is what the empty pool returns as its default, so this is the path a caller
    // takes who never checks it.
    Context context(nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_NE(text.find(call), std::string::npos) << text;
  }
  try {
    // Building a function on the null queue must fail with the same context report, not one of its
    // own.
    lumivane::Function function(nullptr, "kernel_lumivane_pass");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
  }
  EXPECT_THROW(lumivane::MemoryHolder::Make(nullptr, nullptr, 64), std::runtime_error);
  TextureDesc desc;
  desc.width = 4;
  desc.height = 4;
  try {
    lumivane::TextureHolder::Make(nullptr, desc);
    // Textures report through their own exception type, yet the text must still begin with the
    // context's report. Another type would pass this handler by and fail the test.
    FAIL() << "no exception";
  } catch (const texture::memory_exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace lumivane::cuda
