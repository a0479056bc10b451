/*
 * Checks the listing and typing of OpenCL devices and the lending of command queues, against a
 * live driver whose first device is a CPU. The pool tests build a fresh cache over that one
 * device, borrow queues by device id, hand them back, and count the contexts the cache opened to
 * serve them. The last test goes through the facade, which finds its devices by itself.
 */
#include <CL/cl.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/gpu/opencl/cl_helper.hpp"
#include "platforms/opencl/context.hpp"
#include "platforms/opencl/device_cache.hpp"

namespace lumivane {
namespace {

std::shared_ptr<clHelper::Device> first_device() {
  auto devices = clHelper::all_devices();
  if (devices.empty()) return nullptr;
  return devices.front();
}

TEST(OpenclDevices, RecordsCarryTheDriverProperties) {
  auto platform = clHelper::get_platform(0);
  ASSERT_FALSE(platform->devices.empty());
  EXPECT_FALSE(platform->name.empty());
  const auto& device = *platform->devices.front();
  EXPECT_EQ(device.platformIndex, 0u);
  EXPECT_FALSE(device.name.empty());
  EXPECT_GT(device.maxWorkGroupSize, 0u);
  cl_uint mhz = 0;
  clGetDeviceInfo(device.clDeviceID, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof mhz, &mhz, nullptr);
  // The driver answers in MHz and the record holds that times 2^20, not 10^6: 2000 MHz is stored
  // as 2097152000.
  EXPECT_EQ(device.maxClockFrequency, mhz * 1048576.0);
  EXPECT_THROW(clHelper::get_platform(clHelper::get_platform_count()), std::runtime_error);
}

TEST(OpenclDevices, PlatformWithoutDevicesOfATypeGivesAnEmptyList) {
  // PoCL has CPU devices only; asking it for GPUs is the same driver answer as a platform without
  // any device, which must not end the enumeration of the other platforms.
  auto platform = clHelper::get_platform(0);
  EXPECT_TRUE(clHelper::get_devices(platform->clPlatformID, 0, CL_DEVICE_TYPE_GPU).empty());
  EXPECT_FALSE(clHelper::all_devices().empty());
}

TEST(OpenclDevices, LibraryTypesSwapTheOpenclBits) {
  struct Case {
    cl_device_type type;
    int library;
  };
  // OpenCL gives the CPU 2 and the GPU 4, the library the other way round. The last case, 4 | 1 =
  // 5, equals no single type, so it falls to 8.
  for (const auto& c : {Case{CL_DEVICE_TYPE_GPU, 2}, Case{CL_DEVICE_TYPE_CPU, 4},
                        Case{CL_DEVICE_TYPE_ACCELERATOR, 8},
                        Case{CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT, 8}}) {
    EXPECT_EQ(opencl::device::library_type(c.type), c.library) << c.type;
  }
  EXPECT_EQ(opencl::device::get_type(nullptr), 8);
  EXPECT_EQ(opencl::device::get_type(first_device().get()), 4);
  EXPECT_EQ(device::get_id(nullptr), -1);
}

TEST(OpenclDevices, OnlyGpusAreAdmittedUnlessAllAreAsked) {
  // The tests run with LUMIVANE_OPENCL_DEVICES=all.
  EXPECT_EQ(opencl::admitted_device_types(), 2 | 4 | 8);
  // Under a GPU-only mask the same device list leaves an empty pool, which must answer with nulls.
  // 6 is 2 | 4, so the CPU would show up below had it been let in.
  opencl::DeviceCache gpus_only(clHelper::all_devices(), device::gpu);
  EXPECT_EQ(gpus_only.get_default_device(), nullptr);
  EXPECT_EQ(gpus_only.get_default_command_queue(), nullptr);
  EXPECT_TRUE(gpus_only.get_device_list(6).empty());
}

// Each test gets its own pool, so item_count() and the lent queues owe nothing to earlier tests.
// The mask has to admit the CPU, as that is the type of the first device.
class DevicePool : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = first_device();
    ASSERT_NE(device_, nullptr);
    pool_ = std::make_unique<opencl::DeviceCache>(std::vector{device_}, device::cpu);
    id_ = device::get_id(device_.get());
  }
  std::shared_ptr<clHelper::Device> device_;
  std::unique_ptr<opencl::DeviceCache> pool_;
  std::int64_t id_ = -1;
};

TEST_F(DevicePool, GrowsByAFurtherContextOnThe17thBorrow) {
  std::vector<const void*> lent;
  std::set<cl_context> contexts;
  // One context carries sixteen queues. All stay lent here, as a returned one would be lent again
  // and the seventeenth borrow would need no new context.
  for (int i = 0; i < 16; ++i) {
    lent.push_back(pool_->get_command_queue(id_));
    ASSERT_NE(lent.back(), nullptr);
    contexts.insert(opencl::Context(lent.back()).get_context());
  }
  EXPECT_EQ(std::set<const void*>(lent.begin(), lent.end()).size(), 16u);
  EXPECT_EQ(contexts.size(), 1u);
  EXPECT_EQ(pool_->item_count(), 1u);

  const void* seventeenth = pool_->get_command_queue(id_);
  ASSERT_NE(seventeenth, nullptr);
  EXPECT_EQ(pool_->item_count(), 2u);
  EXPECT_EQ(contexts.count(opencl::Context(seventeenth).get_context()), 0u) << "the 17th queue has a new context";
  EXPECT_EQ(pool_->get_default_device(), device_.get());

  // A returned queue of the oldest context is lent before the free queues of the newer one.
  ASSERT_TRUE(pool_->return_command_queue(lent[5]));
  // lent[5] is the only free queue of the first context, the other fifteen being out, so the
  // pointer to expect is certain.
  EXPECT_EQ(pool_->get_command_queue(id_), lent[5]);
}

TEST_F(DevicePool, LendsOnlyWhatItOwns) {
  const void* queue = pool_->get_command_queue(id_);
  EXPECT_TRUE(pool_->return_command_queue(queue));
  // The answer tells whether the pool owns the queue, not whether it was out.
  EXPECT_TRUE(pool_->return_command_queue(queue)) << "returning a free queue is harmless";
  int foreign = 0;
  EXPECT_FALSE(pool_->return_command_queue(&foreign));
  EXPECT_EQ(pool_->get_command_queue(id_ + 1), nullptr);
  EXPECT_EQ(pool_->get_device(id_ + 1), nullptr);
  EXPECT_EQ(pool_->get_device(id_), device_.get());
  EXPECT_EQ(pool_->get_device_list(6).size(), 1u);
  EXPECT_TRUE(pool_->get_device_list(2).empty());
}

TEST_F(DevicePool, CommandsReportTheDeviceImageLimits) {
  const void* queue = pool_->get_command_queue(id_);
  Command command(queue);
  size_t width = 0, height = 0, depth = 0;
  clGetDeviceInfo(device_->clDeviceID, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof width, &width, nullptr);
  clGetDeviceInfo(device_->clDeviceID, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof height, &height, nullptr);
  // Arguments 1 and 0 both give the 2D limits with a depth of 1, and 2 brings in the 3D depth.
  // Values outside that range, on either side, give 1 x 1 x 1.
  EXPECT_EQ(command.get_max_texture_size(1), (TextureSize{width, height, 1}));
  EXPECT_EQ(command.get_max_texture_size(0), (TextureSize{width, height, 1}));
  clGetDeviceInfo(device_->clDeviceID, CL_DEVICE_IMAGE3D_MAX_DEPTH, sizeof depth, &depth, nullptr);
  EXPECT_EQ(command.get_max_texture_size(2)[2], depth);
  EXPECT_EQ(command.get_max_texture_size(3), (TextureSize{1, 1, 1}));
  EXPECT_EQ(command.get_max_texture_size(-1), (TextureSize{1, 1, 1}));
  EXPECT_FALSE(command.get_wait_completed());
  command.set_wait_completed(true);
  EXPECT_TRUE(command.get_wait_completed());
  pool_->return_command_queue(queue);
}

TEST_F(DevicePool, ConcurrentBorrowersNeverShareAQueue) {
  std::mutex mutex;
  std::set<const void*> lent;
  bool shared = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        std::vector<const void*> mine;
        for (int i = 0; i < 4; ++i) {
          const void* queue = pool_->get_command_queue(id_);
          std::lock_guard lock(mutex);
          // insert() reports false if the pointer is already in the set, so another borrower still
          // holds it. The borrow itself runs outside the lock, so that the threads really compete
          // in the pool.
          shared |= !lent.insert(queue).second;
          mine.push_back(queue);
        }
        for (const void* queue : mine) {
          // Erasing and returning share one lock. A thread that is lent this queue at once can
          // record it only after the old entry is gone; otherwise a proper reuse would count as
          // sharing.
          std::lock_guard lock(mutex);
          lent.erase(queue);
          pool_->return_command_queue(queue);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(shared);
  // Six threads hold four queues each, and two contexts of sixteen cover those 24.
  EXPECT_LE(pool_->item_count(), 2u) << "24 queues at most were lent at once";
}

TEST(DevicePoolFacade, ForwardsToTheLinkedBackEnd) {
  gpu_device_cache pool;
  const void* device = pool.get_default_device();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(pool.get_device(device::get_id(device)), device);
  EXPECT_EQ(pool.get_device_list().size(), pool.get_device_list(6).size());
  BorrowedQueue queue(pool);
  EXPECT_TRUE(queue);
}

}  // namespace
}  // namespace lumivane
