// Command queues as the caches know them: a serial per queue that no later queue gets, also at
// the same address, and the caches told when a queue is gone.

#include "lumivane/gpu/queue_serial.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

const void* address(std::uintptr_t n) { return reinterpret_cast<const void*>(n); }

// Made-up queues: held ones (as OpenCL holds them), or unheld ones known by an id of their own (as
// CUDA knows streams).
class FakeHolds final : public impl::QueueHolds {
 public:
  bool hold(const void* queue) override {
    if (!holdable) return false;
    ++holds[queue];
    return true;
  }
  void release(const void* queue) override { --holds[queue]; }
  std::uint64_t identity(const void* queue) override { return ids[queue]; }

  bool holdable = true;
  std::map<const void*, int> holds;
  std::map<const void*, std::uint64_t> ids;
};

struct Heard {
  std::vector<QueueSerial> serials;
  std::shared_ptr<QueueWatch::Subscriber> watch(impl::QueueRegistry& registry) {
    return registry.watch([this](QueueSerial s) { serials.push_back(s); });
  }
  std::vector<QueueSerial> sorted() const {
    auto copy = serials;
    std::sort(copy.begin(), copy.end());
    return copy;
  }
};

void use(impl::QueueRegistry& registry, const void* queue, bool lent_by_pool = false) {
  registry.begin_use(queue, lent_by_pool);
  registry.end_use(queue);
}

TEST(QueueRegistry, IdleHostQueuesBeyondThoseUsedLastAreForgottenAndLetGo) {
  FakeHolds holds;
  impl::QueueRegistry registry(holds);
  Heard heard;
  const auto watch = heard.watch(registry);

  const QueueSerial a = registry.serial(address(0x10));
  EXPECT_EQ(registry.serial(address(0x10)), a);
  EXPECT_EQ(holds.holds[address(0x10)], 1) << "held once, however often it is asked for";
  const QueueSerial b = registry.serial(address(0x20));
  use(registry, address(0x30));
  const QueueSerial c = registry.serial(address(0x30));
  use(registry, address(0x10));  // used after 0x20 and 0x30
  registry.begin_use(address(0x40), false);  // a render in progress
  use(registry, address(0x50), true);        // the device pool's

  registry.forget_unused(1);
  EXPECT_EQ(heard.sorted(), (std::vector<QueueSerial>{b, c})) << "0x20 and 0x30 are idle and older than 0x10";
  EXPECT_EQ(holds.holds[address(0x20)], 0) << "let go once the caches were told";
  EXPECT_EQ(holds.holds[address(0x30)], 0);
  for (std::uintptr_t kept : {0x10, 0x40, 0x50}) EXPECT_EQ(holds.holds[address(kept)], 1) << kept;

  // The host's next queue at a released address is another queue.
  const QueueSerial again = registry.serial(address(0x20));
  EXPECT_NE(again, b);
  registry.end_use(address(0x40));
  registry.forget_unused(3);
  EXPECT_EQ(heard.serials.size(), 2u) << "three idle host queues are kept";
}

TEST(QueueRegistry, AnUnheldQueueIsToldFromALaterOneAtItsAddressByItsId) {
  FakeHolds holds;
  holds.holdable = false;
  impl::QueueRegistry registry(holds);
  Heard heard;
  const auto watch = heard.watch(registry);

  holds.ids[address(0x10)] = 7;
  const QueueSerial first = registry.serial(address(0x10));
  EXPECT_EQ(registry.serial(address(0x10)), first);

  holds.ids[address(0x10)] = 8;  // destroyed, and a new stream made where it was
  const QueueSerial second = registry.serial(address(0x10));
  EXPECT_NE(second, first);
  EXPECT_EQ(registry.serial(address(0x10)), second);
  EXPECT_TRUE(heard.serials.empty()) << "the caches are told only where no lock of theirs can be held";
  registry.forget_unused(kKeptIdleQueues);
  EXPECT_EQ(heard.serials, std::vector<QueueSerial>{first});
  registry.forget_unused(kKeptIdleQueues);
  EXPECT_EQ(heard.serials, std::vector<QueueSerial>{first});
}

TEST(QueueRegistry, ForgettingAllTellsOfEveryQueueAndLetsEveryOneGo) {
  FakeHolds holds;
  impl::QueueRegistry registry(holds);
  Heard heard, ended;
  const auto watch = heard.watch(registry);
  auto gone_watch = ended.watch(registry);
  const QueueSerial a = registry.serial(address(0x10));
  registry.begin_use(address(0x20), true);
  const QueueSerial b = registry.serial(address(0x20));
  gone_watch.reset();  // a watch that ended hears nothing more

  registry.forget_all();
  EXPECT_EQ(heard.sorted(), (std::vector<QueueSerial>{a, b}));
  EXPECT_TRUE(ended.serials.empty());
  EXPECT_EQ(holds.holds[address(0x10)], 0);
  EXPECT_EQ(holds.holds[address(0x20)], 0);
  EXPECT_GT(registry.serial(address(0x10)), b) << "serials are never given twice";
}

// The OpenCL back end: a queue of a pool that is gone is forgotten once as many host queues as are
// kept have been used after it; those stay.
TEST(QueueRegistryOpenCl, AReleasedQueueIsForgottenOnceOthersWereUsedAfterIt) {
  std::vector<QueueSerial> heard;
  const QueueWatch watch([&](QueueSerial s) { heard.push_back(s); });
  QueueSerial gone = 0;
  {
    gpu_device_cache pool;
    const BorrowedQueue queue(pool);
    ASSERT_TRUE(queue);
    const QueueInUse in_use(queue.get(), false);
    gone = queue_serial(queue.get());
  }
  std::vector<std::unique_ptr<BorrowedQueue>> others;
  for (std::size_t i = 0; i < kKeptIdleQueues; ++i) {
    others.push_back(std::make_unique<BorrowedQueue>(test::device_pool()));
    ASSERT_TRUE(*others.back());
    const QueueInUse in_use(others.back()->get(), false);
  }
  forget_unused_queues();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), gone), 1);
  for (const auto& other : others) {
    EXPECT_EQ(std::count(heard.begin(), heard.end(), queue_serial(other->get())), 0);
  }
}

// The registry holds every queue it gave a serial to, so no queue made later can lie where one of
// them lay and be taken for it: the queues of pools made one after another, each released before
// the next is made, all have serials of their own.
TEST(QueueRegistryOpenCl, QueuesMadeWhereReleasedOnesLayGetSerialsOfTheirOwn) {
  std::set<QueueSerial> seen;
  for (int round = 0; round < 4; ++round) {
    gpu_device_cache pool;
    std::vector<std::unique_ptr<BorrowedQueue>> queues;
    for (int i = 0; i < 16; ++i) {
      queues.push_back(std::make_unique<BorrowedQueue>(pool));
      ASSERT_TRUE(*queues.back());
      EXPECT_TRUE(seen.insert(queue_serial(queues.back()->get())).second) << "round " << round << ", queue " << i;
    }
  }
}

}  // namespace
}  // namespace lumivane
