// Command queues as the caches know them: a serial per queue that no later queue gets, also at
// the same address, and the caches told when a queue has gone.

#include "lumivane/gpu/queue_serial.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

const void* address(std::uintptr_t n) { return reinterpret_cast<const void*>(n); }

// Made-up queues: held ones (as OpenCL holds them) whose owner may release them, and unheld ones
// known by an id of their own (as CUDA knows streams).
class FakeHolds final : public impl::QueueHolds {
 public:
  bool hold(const void* queue) override {
    if (!holdable) return false;
    ++holds[queue];
    return true;
  }
  void release(const void* queue) override { --holds[queue]; }
  bool released(const void* queue) override { return owner_released.count(queue) != 0; }
  std::uint64_t identity(const void* queue) override { return ids[queue]; }

  bool holdable = true;
  std::map<const void*, int> holds;
  std::set<const void*> owner_released;
  std::map<const void*, std::uint64_t> ids;
};

struct Heard {
  std::vector<QueueSerial> serials;
  std::shared_ptr<QueueWatch::Subscriber> watch(impl::QueueRegistry& registry) {
    return registry.watch([this](QueueSerial s) { serials.push_back(s); });
  }
};

TEST(QueueRegistry, AHeldQueueKeepsItsSerialUntilItsOwnerReleasesIt) {
  FakeHolds holds;
  impl::QueueRegistry registry(holds);
  Heard heard;
  const auto watch = heard.watch(registry);

  const QueueSerial a = registry.serial(address(0x10));
  const QueueSerial b = registry.serial(address(0x20));
  EXPECT_NE(a, b);
  EXPECT_EQ(registry.serial(address(0x10)), a);
  EXPECT_EQ(holds.holds[address(0x10)], 1) << "held once, however often it is asked for";

  registry.forget_released();
  EXPECT_TRUE(heard.serials.empty()) << "no owner released anything";

  holds.owner_released.insert(address(0x10));
  registry.forget_released();
  EXPECT_EQ(heard.serials, std::vector<QueueSerial>{a});
  EXPECT_EQ(holds.holds[address(0x10)], 0) << "let go once the caches were told";
  EXPECT_EQ(holds.holds[address(0x20)], 1);

  // The owner's next queue at the same address is another queue.
  holds.owner_released.clear();
  const QueueSerial again = registry.serial(address(0x10));
  EXPECT_NE(again, a);
  EXPECT_NE(again, b);
  registry.forget_released();
  EXPECT_EQ(heard.serials, std::vector<QueueSerial>{a});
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
  registry.forget_released();
  EXPECT_EQ(heard.serials, std::vector<QueueSerial>{first});
  registry.forget_released();
  EXPECT_EQ(heard.serials, std::vector<QueueSerial>{first});
}

TEST(QueueRegistry, ForgettingAllTellsOfEveryQueueAndLetsEveryOneGo) {
  FakeHolds holds;
  impl::QueueRegistry registry(holds);
  Heard heard, ended;
  const auto watch = heard.watch(registry);
  auto gone_watch = ended.watch(registry);
  const QueueSerial a = registry.serial(address(0x10));
  const QueueSerial b = registry.serial(address(0x20));
  gone_watch.reset();  // a watch that ended hears nothing more

  registry.forget_all();
  std::sort(heard.serials.begin(), heard.serials.end());
  EXPECT_EQ(heard.serials, (std::vector<QueueSerial>{a, b}));
  EXPECT_TRUE(ended.serials.empty());
  EXPECT_EQ(holds.holds[address(0x10)], 0);
  EXPECT_EQ(holds.holds[address(0x20)], 0);
  EXPECT_GT(registry.serial(address(0x10)), b) << "serials are never given twice";
}

// The OpenCL back end: a queue of a pool that is gone is forgotten, one still lent is not.
TEST(QueueRegistryOpenCl, AQueueIsForgottenWhenItsPoolHasReleasedIt) {
  std::vector<QueueSerial> heard;
  const QueueWatch watch([&](QueueSerial s) { heard.push_back(s); });
  const BorrowedQueue kept(test::device_pool());
  ASSERT_TRUE(kept);
  const QueueSerial kept_serial = queue_serial(kept.get());
  QueueSerial gone_serial = 0;
  {
    gpu_device_cache pool;
    const BorrowedQueue queue(pool);
    ASSERT_TRUE(queue);
    gone_serial = queue_serial(queue.get());
    forget_released_queues();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), gone_serial), 0) << "still lent";
  }
  forget_released_queues();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), gone_serial), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), kept_serial), 0);
  EXPECT_EQ(queue_serial(kept.get()), kept_serial);
}

}  // namespace
}  // namespace lumivane
