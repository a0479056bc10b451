/*
 * Tests a queue of timed items that shares one Qt timer, armed for whichever item is due first.
 * Items can be scheduled from the GUI thread or from a worker, but they run on the GUI thread and
 * only while its event loop turns. The tests cover the rounding of delays, the arming of the
 * timer, the running order, an empty timeout, and deliveries to a receiver that has been deleted.
 */
#include "lumivane/quillmoor/run_loop.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <thread>

#include "support/qt_app.hpp"

namespace lumivane::quillmoor_test {
namespace {

using namespace std::chrono_literals;
using clock_type = rxqt::run_loop::clock;

// Rounding down would fire the timer before the item is due. So 1 us becomes 1 ms and 7 ms plus 1
// ns becomes 8, while times already past are held at 0.
TEST(RunLoop, MillisecondsRoundUpAndNeverGoNegative) {
  const auto now = clock_type::now();
  EXPECT_EQ(rxqt::run_loop::milliseconds_until(now - 5ms, now), 0);
  EXPECT_EQ(rxqt::run_loop::milliseconds_until(now, now), 0);
  EXPECT_EQ(rxqt::run_loop::milliseconds_until(now + 1us, now), 1);
  EXPECT_EQ(rxqt::run_loop::milliseconds_until(now + 7ms, now), 7);
  EXPECT_EQ(rxqt::run_loop::milliseconds_until(now + 7ms + 1ns, now), 8);
}

TEST(RunLoop, ArmsOnlyForTheEarliestItem) {
  qt_app();
  rxqt::run_loop loop;
  auto* timer = loop.timer();
  EXPECT_FALSE(timer->isActive());

  loop.schedule([] {}, loop.now() + 500ms);
  ASSERT_TRUE(timer->isActive()) << "scheduled from the GUI thread, the timer is armed at once";
  // The 100 ms of slack allows for the time that passes between scheduling and this check.
  EXPECT_GT(timer->remainingTime(), 400);

  loop.schedule([] {}, loop.now() + 5s);
  EXPECT_LE(timer->remainingTime(), 500) << "a later item leaves the timer alone";

  loop.schedule([] {}, loop.now() - 1s);
  EXPECT_EQ(timer->interval(), 0) << "an item already due arms it with 0 ms";
}

TEST(RunLoop, RunsItemsOnTheGuiThreadInDueOrder) {
  qt_app();
  rxqt::run_loop loop;
  std::vector<int> order;
  std::vector<bool> on_gui;
  const auto record = [&](int n) {
    // `n` is copied because it is a parameter of `record` and is gone by the time the item runs;
    // the vectors outlive the items and are taken by reference.
    return [&, n] {
      order.push_back(n);
      on_gui.push_back(QThread::currentThread() == loop.thread());
    };
  };
  const auto now = loop.now();
  loop.schedule(record(3), now + 60ms);
  loop.schedule(record(1), now);
  std::thread worker([&] {
    loop.schedule(record(2), now + 20ms);
    loop.schedule(record(4), now + 60ms);  // same due time: after the earlier one
  });
  // Joining before the event loop turns means all four items are queued first, so the order
  // depends on due times and not on how the threads happened to run.
  worker.join();
  EXPECT_TRUE(order.empty()) << "nothing runs outside the event loop";
  ASSERT_TRUE(run_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(on_gui, std::vector<bool>(4, true));
  EXPECT_FALSE(loop.timer()->isActive());
}

TEST(RunLoop, AnEmptyTimeoutDoesNothing) {
  qt_app();
  rxqt::run_loop loop;
  loop.dispatch_due();
  EXPECT_FALSE(loop.timer()->isActive());
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(RunLoop, ItemsForAGoneReceiverAreDropped) {
  qt_app();
  quillmoor::Subject<int> subject;
  int seen = 0;
  auto* receiver = new QObject();
  auto subscription = quillmoor::observe_on_ui<int>(subject, receiver, [&](const int& v) { seen += v; });
  subject.on_next(1);
  ASSERT_TRUE(run_until([&] { return seen == 1; }));
  subject.on_next(2);
  delete receiver;
  // The condition never holds, so this simply turns the event loop for 0.1 seconds and gives the
  // pending 2 its chance to arrive. Had it been delivered, `seen` would be 3.
  run_until([] { return false; }, 0.1);
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace lumivane::quillmoor_test
