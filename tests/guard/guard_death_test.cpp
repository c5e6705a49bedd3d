#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "guard/crashing_plugin.h"
#include "platform/guard.h"

namespace zenfir {
namespace {

using test::crash_entry;

struct EndCase {
  const char* entry;
  int signal_number;  // what the program dies of
};

class GuardEndDeathTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(GuardEndDeathTest, AnsweringNoEndsTheProgramWithTheOriginalFault) {
  const EndCase& c = GetParam();
  EXPECT_EXIT(
      {
        set_fault_report_hook([](const std::string&) { return false; });
        int progress = 0;
        guarded_call("FILTER::func_proc()", "end", [&] { crash_entry(c.entry)(&progress); });
        std::exit(0);  // not reached
      },
      ::testing::KilledBySignal(c.signal_number), "");
}

TEST_P(GuardEndDeathTest, AnsweringNoToADeferredFaultEndsTheProgram) {
  const EndCase& c = GetParam();
  EXPECT_EXIT(
      {
        set_fault_report_hook([](const std::string&) { return false; });
        std::thread worker([&] {
          int progress = 0;
          if (guarded_call("FILTER::exec_multi_thread_func()", "MULTI_THREAD_FUNC",
                           [&] { crash_entry(c.entry)(&progress); }))
            std::exit(3);
        });
        worker.join();
        if (deferred_fault_count() != 1) std::exit(4);
        report_deferred_faults();
        std::exit(0);  // not reached
      },
      ::testing::KilledBySignal(c.signal_number), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, GuardEndDeathTest,
                         ::testing::Values(EndCase{"crash_write_null", SIGSEGV}, EndCase{"crash_divide_by_zero", SIGFPE},
                                           EndCase{"crash_illegal_instruction", SIGILL},
                                           EndCase{"crash_throw", SIGABRT}),
                         [](const auto& info) { return std::string(info.param.entry); });

// A fault the guard passes on ends the program the way it would have without the guard: by
// the signal, or under a sanitizer through the sanitizer's own report.
bool crashed_with(int status, int signal_number) {
#if defined(__SANITIZE_ADDRESS__)
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return true;
#endif
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

TEST(GuardPassOnDeathTest, FaultsTheGuardDoesNotOwnStillCrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Outside any guard, after guards have been used (handlers installed, nesting unwound).
  EXPECT_EXIT(
      {
        set_fault_report_hook([](const std::string&) { return true; });
        guarded_call("outer", "", [] { guarded_call("inner", "", [] {}); });
        int progress = 0;
        guarded_call("faulted", "", [&] { crash_entry("crash_write_null")(&progress); });
        crash_entry("crash_write_null")(&progress);
        std::exit(0);
      },
      [](int status) { return crashed_with(status, SIGSEGV); }, "");
  // A fault signal sent from outside is no fault of the guarded code and is not caught.
  EXPECT_EXIT(
      {
        set_fault_report_hook([](const std::string&) { return true; });
        guarded_call("sent", "", [] { ::raise(SIGBUS); });
        std::exit(0);
      },
      [](int status) { return crashed_with(status, SIGBUS); }, "");
}

TEST(GuardPassOnDeathTest, FaultOutsideGuardsReachesTheHandlerInstalledBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction earlier {};
        earlier.sa_handler = [](int) { ::_exit(42); };
        sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGFPE, &earlier, nullptr);
        guard_install_handlers();
        int progress = 0;
        if (guarded_call("caught", "", [&] { crash_entry("crash_divide_by_zero")(&progress); })) std::exit(1);
        crash_entry("crash_divide_by_zero")(&progress);
        std::exit(0);
      },
      ::testing::ExitedWithCode(42), "");
}

struct sigaction g_handler_below_theirs {};
volatile sig_atomic_t g_their_calls = 0;

TEST(GuardPassOnDeathTest, HandlersChainingBackToTheGuardStillEndInACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Another library installs its handler over ours and hands faults it does not want to the
  // one below (ours); start-up then puts ours on top again. Nobody may loop.
  EXPECT_EXIT(
      {
        guard_install_handlers();
        struct sigaction theirs {};
        theirs.sa_flags = SA_SIGINFO;
        theirs.sa_sigaction = [](int signal_number, siginfo_t* info, void* context) {
          g_their_calls = g_their_calls + 1;
          if (g_their_calls > 1) ::_exit(43);  // handed back and forth
          g_handler_below_theirs.sa_sigaction(signal_number, info, context);
        };
        sigemptyset(&theirs.sa_mask);
        ::sigaction(SIGSEGV, &theirs, &g_handler_below_theirs);
        guard_install_handlers();
        int progress = 0;
        if (guarded_call("caught", "", [&] { crash_entry("crash_write_null")(&progress); })) std::exit(1);
        crash_entry("crash_write_null")(&progress);
        std::exit(0);
      },
      [](int status) { return crashed_with(status, SIGSEGV); }, "");
}

}  // namespace
}  // namespace zenfir
