/*
 * Checks the mapping from priority level to nice value, then applies levels to a live process. The
 * applying part runs in a child process, because it lowers the priority, tightens a resource limit
 * and may give up root, all of which would stay with the test program. The child answers through
 * its exit code: fail() prints a reason and exits with 1, while reaching the end of
 * change_priorities() exits with 0, the code the death test expects.
 */
#include "platform/process.h"

#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace zenfir {
namespace {

TEST(Priority, LevelsMapToNiceValues) {
  // Levels outside -2 to 3 fall back to nice 0, so 4, -3 and 1000 give the same result as level 0.
  const struct {
    int level;
    int nice;
  } cases[] = {{-2, 19}, {-1, 10}, {0, 0}, {1, -5}, {2, -10}, {3, -15}, {4, 0}, {-3, 0}, {1000, 0}};
  for (const auto& c : cases) EXPECT_EQ(priority_level_nice(c.level), c.nice) << c.level;
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::_Exit(1);
}

[[noreturn]] void change_priorities() {
  Event go;
  // Nice values run from -20 to 19, so -100 cannot be mistaken for a reading.
  std::atomic<int> worker_nice{-100};
  // Linux keeps a nice value per thread. This worker starts before the change and reads its own
  // value after it, which shows that threads already running are changed too.
  std::thread worker([&] {
    go.wait();
    worker_nice = current_nice();
  });
  if (set_process_priority(-1) != PriorityResult::ok) fail("lowering failed");
  go.set();
  worker.join();
  if (current_nice() != 10) fail("calling thread not changed");
  if (worker_nice != 10) fail("other thread not changed");

  // An ordinary user whose nice limit forbids going back.
  rlimit no_raise{0, 0};
  // A limit of 0 puts the nice ceiling at 20 - 0 = 20, so no raise is allowed from here on.
  if (setrlimit(RLIMIT_NICE, &no_raise) != 0) fail("setrlimit");
  // Root may raise its priority despite the limit, so the real, effective and saved user ids are
  // all given up.
  if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) fail("cannot drop root");
  if (set_process_priority(0) != PriorityResult::not_permitted) fail("raise not reported");
  if (current_nice() != 10) fail("refused raise changed the priority");
  // Going from 10 to 19 lowers the priority again, which needs no permission.
  if (set_process_priority(-2) != PriorityResult::ok) fail("lowering further failed");
  if (current_nice() != 19) fail("idle level not applied");
  std::_Exit(0);
}

// Run in a child process: a lowered priority cannot be taken back by an ordinary user.
TEST(PriorityDeathTest, AppliesToEveryThreadAndReportsARefusedRaise) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(change_priorities(), ::testing::ExitedWithCode(0), "");
}

TEST(Priority, NormalLevelSucceedsAtNormalPriority) {
  if (current_nice() != 0) GTEST_SKIP() << "the tests run with a changed priority";
  EXPECT_EQ(set_process_priority(0), PriorityResult::ok);
  EXPECT_EQ(set_process_priority(77), PriorityResult::ok);  // unknown levels mean normal
  EXPECT_EQ(current_nice(), 0);
}

}  // namespace
}  // namespace zenfir
