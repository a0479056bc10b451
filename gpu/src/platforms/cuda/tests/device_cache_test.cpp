/*
 * Runs DevicePool on a fake DeviceSystem, so that lending, growth, failure and release can be
 * checked without a GPU. The pool makes one entry per device when it is built, each with a context
 * and 16 streams, and adds an entry when a device's streams are all lent. The fake numbers its
 * handles in the order they are made, which lets a test name the exact queue it expects. Its
 * counters and release list show whether pushes match pops and in which order things are freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DeviceCache.hpp"

namespace lumivane::cuda {
namespace {

// Made-up devices: contexts and streams are numbered handles, and every call is recorded.
class FakeDevices final : public DeviceSystem {
 public:
  explicit FakeDevices(std::vector<int> multiprocessors) : multiprocessors_(std::move(multiprocessors)) {}

  int device_count() noexcept override { return static_cast<int>(multiprocessors_.size()); }
  // at() throws for an id out of range, and inside a noexcept function that ends the program, so a
  // pool asking for a device that does not exist cannot go unnoticed.
  cudaDeviceProp properties(int id) noexcept override {
    cudaDeviceProp p{};
    p.multiProcessorCount = multiprocessors_.at(static_cast<std::size_t>(id));
    return p;
  }
  // Contexts count from 1001 and streams from 1, so the two kinds stay distinct in the shared
  // release list.
  void* create_context(int) override {
    std::lock_guard lock(mutex_);
    ++contexts_made;
    return handle(1000 + contexts_made);
  }
  // Only the balance is kept, not which context is current: depth is back at 0 once each push has
  // had its pop.
  void push_context(void*) override {
    std::lock_guard lock(mutex_);
    ++depth;
  }
  void pop_context() override {
    std::lock_guard lock(mutex_);
    --depth;
  }
  void* create_stream() override {
    std::lock_guard lock(mutex_);
    // Tested before counting: with fail_at_stream at 5 four streams are made and the fifth call
    // throws. The count then stays at 4, so later calls throw as well; 0 turns failing off.
    if (fail_at_stream != 0 && streams_made + 1 == fail_at_stream) throw std::runtime_error("stream failed");
    ++streams_made;
    return handle(streams_made);
  }
  // Streams and contexts go into one list, which is what makes their relative release order
  // visible.
  void destroy_stream(void* stream) noexcept override {
    std::lock_guard lock(mutex_);
    destroyed.push_back(stream);
  }
  void destroy_context(void* context) noexcept override {
    std::lock_guard lock(mutex_);
    destroyed.push_back(context);
  }

  static void* handle(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

  // The tests read these without the lock, so only while no other thread is using the pool.
  int contexts_made = 0;
  int streams_made = 0;
  int depth = 0;
  int fail_at_stream = 0;
  std::vector<void*> destroyed;

 private:
  std::vector<int> multiprocessors_;
  std::mutex mutex_;
};

TEST(CudaDevicePool, DefaultDeviceHasTheMostMultiprocessorsFirstWinsTies) {
  struct Case {
    std::vector<int> multiprocessors;
    int default_id;
  };
  // With {20, 28} the second device wins; with {28, 20, 28} the later 28 does not replace the
  // equal first one.
  for (const Case& c : {Case{{20, 28}, 1}, Case{{28, 28}, 0}, Case{{28, 20, 28}, 0}, Case{{5}, 0}}) {
    DevicePool pool(std::make_shared<FakeDevices>(c.multiprocessors));
    EXPECT_EQ(DevicePool::device_id(pool.get_default_device()), c.default_id);
    EXPECT_EQ(pool.get_device_list(kDeviceGpu).size(), c.multiprocessors.size());
  }
}

TEST(CudaDevicePool, WithoutDevicesEverythingIsEmpty) {
  DevicePool pool(std::make_shared<FakeDevices>(std::vector<int>{}));
  EXPECT_EQ(pool.get_default_device(), nullptr);
  EXPECT_EQ(pool.get_default_command_queue(), nullptr);
  EXPECT_EQ(pool.get_command_queue(0), nullptr);
  EXPECT_TRUE(pool.get_device_list().empty());
  EXPECT_EQ(DevicePool::device_id(nullptr), -1);
}

// Two devices give 2 contexts and 2 x 16 = 32 streams before anything is borrowed.
TEST(CudaDevicePool, EachEntryMakesOneContextWith16StreamsBetweenPushAndPop) {
  auto devices = std::make_shared<FakeDevices>(std::vector<int>{10, 10});
  DevicePool pool(devices);
  EXPECT_EQ(devices->contexts_made, 2);
  EXPECT_EQ(devices->streams_made, 32);
  EXPECT_EQ(devices->depth, 0);
}

// Streams 1 to 16 belong to the first entry. With all of them lent, the next request makes a
// second context with streams 17 to 32 and lends 17.
TEST(CudaDevicePool, SeventeenthBorrowGrowsTheDeviceByAFurtherEntry) {
  auto devices = std::make_shared<FakeDevices>(std::vector<int>{10});
  DevicePool pool(devices);
  for (std::uintptr_t i = 1; i <= 16; ++i) EXPECT_EQ(pool.get_command_queue(0), FakeDevices::handle(i)) << i;
  EXPECT_EQ(pool.get_command_queue(0), FakeDevices::handle(17));
  EXPECT_EQ(devices->contexts_made, 2);

  const auto list = pool.get_device_list(kDeviceGpu);
  ASSERT_EQ(list.size(), 2u);
  // The two entries are distinct device pointers, yet both map back to device id 0.
  EXPECT_NE(list[0], list[1]);
  EXPECT_EQ(DevicePool::device_id(list[0]), 0);
  EXPECT_EQ(DevicePool::device_id(list[1]), 0);
  EXPECT_EQ(pool.get_device(0), list[0]);

  // A queue of the first entry, once returned, is lent again before the second entry's.
  EXPECT_TRUE(pool.return_command_queue(FakeDevices::handle(5)));
  EXPECT_EQ(pool.get_command_queue(0), FakeDevices::handle(5));
  // The first entry is fully lent again and 17 is still out, so 18 is the next free one.
  EXPECT_EQ(pool.get_command_queue(0), FakeDevices::handle(18));
}

TEST(CudaDevicePool, QueuesThePoolDidNotMakeAndUnknownDevices) {
  DevicePool pool(std::make_shared<FakeDevices>(std::vector<int>{10}));
  // No stream was ever numbered 4711, so the pool refuses it.
  EXPECT_FALSE(pool.return_command_queue(FakeDevices::handle(4711)));
  EXPECT_TRUE(pool.return_command_queue(FakeDevices::handle(3)));  // not lent: harmless
  EXPECT_EQ(pool.get_command_queue(1), nullptr);
  EXPECT_EQ(pool.get_device(1), nullptr);
  EXPECT_TRUE(pool.get_device_list(kDeviceCpu).empty());
  EXPECT_TRUE(pool.get_device_list(kDeviceOther).empty());
  EXPECT_EQ(pool.get_device_list().size(), 1u);
  // Still the first stream: giving back queue 3, which was not lent, has not changed the lending
  // order.
  EXPECT_EQ(pool.get_default_command_queue(), FakeDevices::handle(1));
}

TEST(CudaDevicePool, DestructionReleasesStreamsThenContextOfEveryEntry) {
  auto devices = std::make_shared<FakeDevices>(std::vector<int>{10, 12});
  { DevicePool pool(devices); }
  // Two entries of 16 streams and one context make 34 releases. Indices 0 to 15 are the first
  // entry's streams, 16 its context and 33 the second context. The test's own reference keeps the
  // fake alive to be read after the pool is gone.
  ASSERT_EQ(devices->destroyed.size(), 34u);
  for (std::uintptr_t i = 0; i < 16; ++i) EXPECT_EQ(devices->destroyed[i], FakeDevices::handle(i + 1));
  EXPECT_EQ(devices->destroyed[16], FakeDevices::handle(1001));
  EXPECT_EQ(devices->destroyed[33], FakeDevices::handle(1002));
}

TEST(CudaDevicePool, AFailedEntryPopsItsContextAndReleasesWhatItMade) {
  auto devices = std::make_shared<FakeDevices>(std::vector<int>{10});
  devices->fail_at_stream = 5;
  // A constructor that throws gets no destructor call, so the pool must free the half-made entry
  // on the way out.
  EXPECT_THROW(DevicePool{devices}, std::runtime_error);
  EXPECT_EQ(devices->depth, 0);
  // Four streams and the context.
  EXPECT_EQ(devices->destroyed.size(), 5u);

  // Growth failing later leaves the pool as it was.
  auto growing = std::make_shared<FakeDevices>(std::vector<int>{10});
  // The first entry uses 16 streams, so the twentieth is the fourth of the entry added by the
  // seventeenth borrow.
  growing->fail_at_stream = 20;
  DevicePool pool(growing);
  for (int i = 0; i < 16; ++i) pool.get_command_queue(0);
  EXPECT_THROW(pool.get_command_queue(0), std::runtime_error);
  EXPECT_EQ(growing->depth, 0);
  EXPECT_EQ(pool.get_device_list().size(), 1u);
}

// The set mirrors which queues are out. An insert that finds its queue already there means two
// threads hold it at once. 24 threads exceed the 16 streams of one entry, so growth can happen
// while others borrow and return.
TEST(CudaDevicePool, ConcurrentBorrowersNeverShareAQueue) {
  auto devices = std::make_shared<FakeDevices>(std::vector<int>{10});
  DevicePool pool(devices);
  std::mutex mutex;
  std::set<const void*> lent;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const void* queue = pool.get_command_queue(0);
        {
          std::lock_guard lock(mutex);
          if (!lent.insert(queue).second) ++clashes;
        }
        {
          std::lock_guard lock(mutex);
          // Must come before the return: once the queue is back, another thread may borrow and
          // insert it, and a late erase would show up as a false clash.
          lent.erase(queue);
        }
        pool.return_command_queue(queue);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
  // 24 borrowers at once need at most two entries.
  EXPECT_LE(pool.get_device_list().size(), 2u);
}

}  // namespace
}  // namespace lumivane::cuda
