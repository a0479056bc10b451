#pragma once
// What the caches keep per command queue, seen from the tests: what they made on a queue that is
// gone. A queue goes as it goes in a plug-in: a render uses it, its owner releases it, and the
// host uses as many other queues after it as the caches keep.

#include <CL/cl.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/gpu/queue_serial.hpp"

namespace lumivane::test {

/// Renders on as many queues as the caches keep, then lets the caches forget the queues no render
/// uses: every queue used before these is gone.
inline void use_newer_queues_and_forget() {
  gpu_device_cache pool;
  std::vector<std::unique_ptr<BorrowedQueue>> newer;
  for (std::size_t i = 0; i < kKeptIdleQueues; ++i) {
    newer.push_back(std::make_unique<BorrowedQueue>(pool));
    const QueueInUse in_use(newer.back()->get(), false);
  }
  forget_unused_queues();
}

/// Makes something with `make` on a queue of a pool of its own and lets the queue go. True when
/// nothing holds what `make` returned any more.
template <typename Make>
bool dropped_with_its_queue(Make&& make) {
  std::weak_ptr<const void> made;
  {
    gpu_device_cache pool;
    const BorrowedQueue queue(pool);
    if (!queue) return false;
    const QueueInUse in_use(queue.get(), false);
    const auto object = make(queue.get());
    if (!object) return false;
    made = object;
  }
  use_newer_queues_and_forget();
  return made.expired();
}

/// Runs `work` on a queue of a pool of its own (a context of its own) and lets the queue go. The
/// references to that context left beside the test's own: 0 when nothing made on the queue is left.
template <typename Work>
cl_uint context_references_left(Work&& work) {
  cl_context context = nullptr;
  {
    gpu_device_cache pool;
    const BorrowedQueue queue(pool);
    if (!queue) return ~0u;
    const QueueInUse in_use(queue.get(), false);
    const auto cl_queue = static_cast<cl_command_queue>(const_cast<void*>(queue.get()));
    if (clGetCommandQueueInfo(cl_queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr) != CL_SUCCESS)
      return ~0u;
    clRetainContext(context);
    work(queue.get());
  }
  use_newer_queues_and_forget();
  // A program binary written in the background holds the context of its build.
  opencl::wait_for_program_binaries();
  cl_uint references = 0;
  clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof references, &references, nullptr);
  clReleaseContext(context);
  return references - 1;
}

}  // namespace lumivane::test
