/*
 * Exercises both reset modes of Event with real threads: timeouts, how many waiters one set
 * releases, and whether a set made before the wait is kept. The counts come from Waiters, whose
 * woken total is final once join() has returned.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zenfir {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts waiters that each count one wakeup; joined by the destructor.
struct Waiters {
  // Returns once every thread has counted itself as started, which happens just before it waits. A
  // thread may therefore not be blocked yet, so the tests sleep briefly before they set the event.
  Waiters(Event& event, int count, std::chrono::milliseconds timeout) {
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&event, timeout, this] {
        ++started;
        if (event.wait_for(timeout)) ++woken;
      });
    }
    while (started < count) std::this_thread::yield();
  }
  ~Waiters() { join(); }
  // Can be called again: the tests join early to read the final count, and the destructor then
  // finds nothing joinable.
  void join() {
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
  }
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  std::atomic<int> woken{0};
};

TEST(Event, TimedWaitTimesOutWhenNotSet) {
  for (auto mode : {Event::Reset::manual, Event::Reset::automatic}) {
    Event event(mode);
    const auto start = Clock::now();
    EXPECT_FALSE(event.wait_for(60ms));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 60ms);
    EXPECT_LT(waited, 2s);
    // Zero and negative timeouts act as a poll of the state.
    EXPECT_FALSE(event.wait_for(0ms));
    EXPECT_FALSE(event.wait_for(-5ms));
  }
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
  Event event(Event::Reset::manual);
  Waiters waiters(event, 4, 10s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(waiters.woken, 0);
  event.set();
  waiters.join();
  EXPECT_EQ(waiters.woken, 4);
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait_for(0ms));
  event.reset();
  EXPECT_FALSE(event.wait_for(10ms));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event event(Event::Reset::automatic);
  Waiters waiters(event, 3, 400ms);
  std::this_thread::sleep_for(20ms);
  event.set();
  const auto deadline = Clock::now() + 2s;
  while (waiters.woken < 1 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Set again only after the first wakeup was seen; two sets in a row could merge into one and
  // release a single waiter.
  event.set();
  waiters.join();  // the third waiter times out
  EXPECT_EQ(waiters.woken, 2);
  EXPECT_FALSE(event.is_set());
}

TEST(Event, AutoResetSetBeforeTheWaitIsConsumedOnce) {
  Event event(Event::Reset::automatic, /*initially_set=*/true);
  EXPECT_TRUE(event.is_set());
  event.wait();  // returns at once
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait_for(10ms));
  event.set();
  event.set();  // a second set before any wait does not count twice
  EXPECT_TRUE(event.wait_for(0ms));
  EXPECT_FALSE(event.wait_for(0ms));
}

TEST(Event, WakesAWaiterPromptly) {
  Event event;
  // Written by the waiter before it ends and read after the join, so it needs no atomic.
  Clock::time_point woke;
  std::thread waiter([&] {
    event.wait();
    woke = Clock::now();
  });
  std::this_thread::sleep_for(30ms);
  const auto set_at = Clock::now();
  event.set();
  waiter.join();
  EXPECT_LT(woke - set_at, 500ms);
  EXPECT_GE(woke, set_at);
}

}  // namespace
}  // namespace zenfir
