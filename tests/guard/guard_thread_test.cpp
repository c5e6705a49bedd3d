/*
 * Checks guarded calls made on worker threads, whose faults are caught where they happen but held
 * back until the main thread asks for them. A test starts workers, joins them, checks
 * deferred_fault_count() and then calls report_deferred_faults(), which passes the stored faults
 * to the fixture's hook. The hook writes to plain vectors without a lock, which relies on it
 * running on the main thread alone. The remaining tests cover alternate signal stacks and a thread
 * that exits inside a guard.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "guard/crashing_plugin.h"
#include "platform/guard.h"

namespace zenfir {
namespace {

using test::crash_entry;

// Reports are recorded together with the thread that was asked.
class GuardThreadTest : public ::testing::Test {
 protected:
  // The thread running the test is registered as the main one and its id kept, so tests can
  // compare it with the thread on which the hook ran.
  void SetUp() override {
    guard_set_main_thread();
    main_thread = std::this_thread::get_id();
    set_fault_report_hook([this](const std::string& text) {
      reports.push_back(text);
      asked_on.push_back(std::this_thread::get_id());
      return true;
    });
  }
  void TearDown() override {
    set_fault_report_hook({});
    EXPECT_EQ(deferred_fault_count(), 0u);
  }

  std::thread::id main_thread;
  std::vector<std::string> reports;
  // Runs parallel to reports: asked_on[i] is the thread on which reports[i] was delivered.
  std::vector<std::thread::id> asked_on;
};

TEST_F(GuardThreadTest, WorkerFaultIsRecordedAndReportedLaterOnTheMainThread) {
  bool result = true;
  int progress = 0;
  std::thread worker([&] {
    result = guarded_call("FILTER::exec_multi_thread_func()", "MULTI_THREAD_FUNC",
                          [&] { crash_entry("crash_write_null")(&progress); });
  });
  // The join also makes the worker's writes to result and progress visible here, so neither needs
  // to be atomic.
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(progress, 1);
  EXPECT_TRUE(reports.empty()) << "no box may be shown from a worker";
  EXPECT_EQ(deferred_fault_count(), 1u);

  report_deferred_faults();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(asked_on[0], main_thread);
  EXPECT_NE(reports[0].find("備考 : FILTER::exec_multi_thread_func() [MULTI_THREAD_FUNC]"), std::string::npos);
  EXPECT_NE(reports[0].find("\"0xc0000005\""), std::string::npos);
  EXPECT_EQ(deferred_fault_count(), 0u);
  // The queue was emptied by the first call, so a second one must add nothing.
  report_deferred_faults();
  EXPECT_EQ(reports.size(), 1u) << "each fault is reported once";
}

TEST_F(GuardThreadTest, EightThreadsFaultingAtOnceAreEachCaughtAndReported) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  const std::vector<test::CrashEntry> entries = {crash_entry("crash_write_null"), crash_entry("crash_returns_normally"),
                                                 crash_entry("crash_divide_by_zero"), crash_entry("crash_throw"),
                                                 crash_entry("crash_illegal_instruction")};
  // Holds the workers until all eight have arrived, so that their faults overlap as much as
  // possible.
  std::latch start(kThreads);
  std::atomic<int> abandoned{0}, completed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::string name = "worker " + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        int progress = 0;
        // Adding t shifts the sequence for each worker, so different kinds of fault occur at the
        // same time: in round 0, worker 0 writes to null while worker 2 divides by zero.
        const bool ok = guarded_call("band", name, [&] { entries[(round + t) % entries.size()](&progress); });
        (ok ? completed : abandoned).fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // One entry in five returns normally, so 60 rounds give 12 completed and 48 abandoned calls per
  // worker. Over 8 workers that is 96 and 384. These sums need kRounds to be a multiple of the
  // number of entries.
  const int faults_per_thread = kRounds - kRounds / static_cast<int>(entries.size());
  EXPECT_EQ(completed.load(), kThreads * kRounds / static_cast<int>(entries.size()));
  EXPECT_EQ(abandoned.load(), kThreads * faults_per_thread);
  EXPECT_EQ(deferred_fault_count(), static_cast<std::size_t>(kThreads * faults_per_thread));

  report_deferred_faults();
  std::map<std::string, int> per_worker;
  for (const std::string& text : reports) {
    ASSERT_NE(text.find("備考 : band "), std::string::npos) << text;
    const auto open = text.find("[worker ");
    ASSERT_NE(open, std::string::npos) << text;
    // The key stops before the closing bracket, for example "[worker 3". Counting per key shows
    // that no report was lost or credited to another worker.
    per_worker[text.substr(open, text.find(']', open) - open)]++;
  }
  ASSERT_EQ(per_worker.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [note, count] : per_worker) EXPECT_EQ(count, faults_per_thread) << note;
  for (std::thread::id id : asked_on) EXPECT_EQ(id, main_thread);
}

// A handler cannot run on a stack that is already exhausted, so each worker needs an alternate
// one. The second overflow shows that this stack can be used again after a recovery.
TEST_F(GuardThreadTest, StackOverflowOnAWorkerIsCaughtOnItsAlternateStack) {
  bool result = true;
  std::thread worker([&] {
    int progress = 0;
    result = guarded_call("deep", "recursion", [&] { crash_entry("crash_stack_overflow")(&progress); });
    // The thread is usable afterwards, for a second overflow too.
    if (!result) result = guarded_call("deep", "recursion", [&] { crash_entry("crash_stack_overflow")(&progress); });
  });
  worker.join();
  EXPECT_FALSE(result);
  // Two queued faults prove that both calls ran and failed; the flag alone would not tell one
  // failure from two.
  EXPECT_EQ(deferred_fault_count(), 2u);
  report_deferred_faults();
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(GuardThreadTest, ExitingThreadsGiveTheirAlternateStacksBack) {
  constexpr int kThreads = 16;
  guarded_call("warm-up", "", [] {});
  const std::size_t before = guard_alt_stacks_in_use();
  // The first latch counts the 16 workers plus the main thread. The second keeps the workers alive
  // after their guarded calls, so their stacks are still held when they are counted.
  std::latch guarded(kThreads + 1), release(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      int progress = 0;
      guarded_call("once", "", [&] { crash_entry("crash_write_null")(&progress); });
      guarded.count_down();
      release.wait();
    });
  }
  guarded.arrive_and_wait();
  EXPECT_EQ(guard_alt_stacks_in_use(), before + kThreads);
  release.count_down();
  for (std::thread& thread : threads) thread.join();
  // The joins must come first, because a stack is given back when its thread exits, not when the
  // guarded call returns.
  EXPECT_EQ(guard_alt_stacks_in_use(), before);
  report_deferred_faults();
  EXPECT_EQ(reports.size(), static_cast<std::size_t>(kThreads));
}

// With glibc, a catch-all handler that fails to rethrow this unwind aborts the process. Here the
// thread must end inside guarded_call(), so after_call stays false and nothing is queued or
// reported.
TEST_F(GuardThreadTest, ThreadExitPassesThroughTheGuard) {
  // pthread_exit unwinds with a forced unwind that must not be swallowed as an exception.
  std::atomic<bool> after_call{false};
  std::thread worker([&] {
    guarded_call("exit", "", [] { pthread_exit(nullptr); });
    after_call = true;
  });
  worker.join();
  EXPECT_FALSE(after_call.load());
  EXPECT_EQ(deferred_fault_count(), 0u);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace zenfir
