#include "lumivane/gpu/frame_pool.hpp"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/gpu_fixture.hpp"
#include "support/queue_caches.hpp"

namespace lumivane {
namespace {

class FramePoolTest : public test::GpuTest {
 protected:
  void SetUp() override {
    test::GpuTest::SetUp();
    desc_.width = 6;
    desc_.height = 4;
    desc_.pixel_format = TextureDesc::rgba16float;
  }

  // A second queue on the default queue's device.
  cl_command_queue other_queue() {
    const auto queue = static_cast<cl_command_queue>(const_cast<void*>(queue_));
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
    clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    cl_int result = CL_SUCCESS;
    cl_command_queue other = clCreateCommandQueueWithProperties(context, device, nullptr, &result);
    EXPECT_EQ(result, CL_SUCCESS);
    return other;
  }

  FramePool pool_;
  TextureDesc desc_;
};

// What a frame let go of comes back to the next frame of its queue and description; what anyone
// still holds, a copy of the reference included, is never handed out.
TEST_F(FramePoolTest, LendsWhatIsLetGoOnlyToTheSameQueueAndDescription) {
  auto first = pool_.texture(queue_, desc_);
  auto second = pool_.texture(queue_, desc_);
  EXPECT_NE(first.get(), second.get());
  const TextureHolder* kept = first.get();
  auto held_by_a_stage = first;
  first.reset();
  EXPECT_NE(pool_.texture(queue_, desc_).get(), kept) << "handed out while a copy still holds it";
  held_by_a_stage.reset();
  EXPECT_EQ(pool_.kept(), 2u);

  TextureDesc wider = desc_;
  wider.width += 1;
  TextureDesc full_float = desc_;
  full_float.pixel_format = TextureDesc::rgba32float;
  EXPECT_NE(pool_.texture(queue_, wider).get(), kept);
  EXPECT_NE(pool_.texture(queue_, full_float).get(), kept);
  const cl_command_queue other = other_queue();
  EXPECT_NE(pool_.texture(other, desc_).get(), kept);
  auto again = pool_.texture(queue_, desc_);
  EXPECT_EQ(again.get(), kept);
  EXPECT_EQ(again->get_desc(), desc_);

  auto buffer = pool_.buffer(queue_, 256);
  const MemoryHolder* kept_buffer = buffer.get();
  buffer.reset();
  EXPECT_NE(pool_.buffer(queue_, 512).get(), kept_buffer);
  EXPECT_NE(pool_.buffer(other, 256).get(), kept_buffer);
  EXPECT_EQ(pool_.buffer(queue_, 256).get(), kept_buffer);
  pool_.clear();
  clReleaseCommandQueue(other);
}

// The pool keeps the most recently given back up to its capacity, and lets go of a size nobody
// has asked for over its idle takes; what comes back after a clear is not kept.
TEST_F(FramePoolTest, KeepsABoundedNumberAndLetsUnusedSizesGo) {
  {
    std::vector<std::shared_ptr<TextureHolder>> frame;
    for (std::size_t i = 0; i <= FramePool::kCapacity; ++i) frame.push_back(pool_.texture(queue_, desc_));
  }
  EXPECT_EQ(pool_.kept(), FramePool::kCapacity);

  pool_.clear();
  TextureDesc old_size = desc_;
  old_size.width = 9;
  pool_.texture(queue_, old_size);
  for (std::uint64_t i = 0; i < FramePool::kIdleTakes; ++i) pool_.texture(queue_, desc_);
  EXPECT_EQ(pool_.kept(), 2u) << "the old size goes only after its idle takes";
  pool_.texture(queue_, desc_);
  EXPECT_EQ(pool_.kept(), 1u) << "the old size is still kept";

  auto out = pool_.texture(queue_, desc_);
  pool_.clear();
  out.reset();
  EXPECT_EQ(pool_.kept(), 0u);
}

// What the pool keeps for a queue that is gone goes with it; what it keeps for a queue in use stays.
TEST_F(FramePoolTest, WhatItKeepsForAQueueThatGoesGoesWithIt) {
  const QueueInUse staying(queue_, false);
  {
    gpu_device_cache own;
    const BorrowedQueue queue(own);
    ASSERT_TRUE(queue);
    const QueueInUse in_use(queue.get(), false);
    pool_.texture(queue.get(), desc_);  // let go at once, so kept
    pool_.buffer(queue.get(), 256);
  }
  pool_.texture(queue_, desc_);
  EXPECT_EQ(pool_.kept(), 3u);
  test::use_newer_queues_and_forget();
  EXPECT_EQ(pool_.kept(), 1u);
  pool_.clear();
}

// Renders on several threads take and let go on one queue at once: no object is ever held by two.
TEST_F(FramePoolTest, ConcurrentTakersNeverShareAnObject) {
  std::mutex mutex;
  std::set<const void*> in_use;
  bool shared = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto texture = pool_.texture(queue_, desc_);
        auto buffer = pool_.buffer(queue_, 64);
        {
          std::lock_guard lock(mutex);
          shared |= !in_use.insert(texture.get()).second || !in_use.insert(buffer.get()).second;
        }
        std::this_thread::yield();
        std::lock_guard lock(mutex);
        in_use.erase(texture.get());
        in_use.erase(buffer.get());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(shared);
  EXPECT_LE(pool_.kept(), FramePool::kCapacity);
  pool_.clear();
}

}  // namespace
}  // namespace lumivane
