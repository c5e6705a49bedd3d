/*
 * Exercises guarded_call() and guarded_value() on the main thread by running plug-in entry points
 * that fail in known ways. The fixture installs a hook that stores report texts, so a test
 * typically runs a guarded lambda, checks the returned flag and then inspects the stored texts. An
 * entry stores 1 through its progress pointer before it fails and, where code follows the failure,
 * 2 afterwards, which shows where the call stopped. The hook and the queue of deferred faults
 * outlive a single test, so TearDown clears the one and expects the other to be empty.
 */
#include "platform/guard.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <vector>

#include "guard/crashing_plugin.h"

namespace zenfir {
namespace {

using test::crash_entry;
using test::expected_module_text;
using test::expected_report;
using test::parse_report_head;

// Collects the reports and answers "continue".
class GuardTest : public ::testing::Test {
 protected:
  // This thread must be marked as the main one before a guarded call runs, so that its faults
  // reach the hook at once instead of being queued. The hook captures this and must not outlive
  // the fixture.
  void SetUp() override {
    guard_set_main_thread();
    set_fault_report_hook([this](const std::string& text) {
      reports.push_back(text);
      return true;
    });
  }
  // The hook goes first because it points into the fixture, which is destroyed next. A fault still
  // queued here could turn up in a later test's reports, hence the check for zero.
  void TearDown() override {
    set_fault_report_hook({});
    EXPECT_EQ(deferred_fault_count(), 0u);
  }

  // Texts in the order the hook received them, so reports[0] is the earliest fault.
  std::vector<std::string> reports;
};

TEST_F(GuardTest, NormalCallRunsOnceAndReportsNothing) {
  int progress = 0;
  int result = 0;
  EXPECT_TRUE(guarded_call("FILTER::func_proc()", "normal", [&] {
    result = crash_entry("crash_returns_normally")(&progress);
  }));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(progress, 1);
  EXPECT_TRUE(reports.empty());
}

struct SignalCase {
  // Name of the exported function to look up; it also becomes the suffix of the generated test's
  // name.
  const char* entry;
  std::uint32_t code;
  bool in_module;  // the faulting instruction lies in the plug-in (a null call has none)
  bool in_entry;   // ... and in the entry point itself
};

class GuardSignalTest : public GuardTest, public ::testing::WithParamInterface<SignalCase> {};

// The fault address cannot be known in advance. It is parsed out of the report, checked
// independently through dladdr(), and then put into the expected text so that the whole report can
// be compared exactly.
TEST_P(GuardSignalTest, FaultIsAbandonedAndReportedAtTheFaultingInstruction) {
  const SignalCase& c = GetParam();
  const test::CrashEntry entry = crash_entry(c.entry);
  int progress = 0;
  EXPECT_FALSE(guarded_call("FILTER::func_proc()", "クラッシュ", [&] { entry(&progress); }));
  EXPECT_EQ(progress, 1) << "the call must stop at the fault";
  ASSERT_EQ(reports.size(), 1u);
  const std::string& text = reports[0];
  const auto head = parse_report_head(text);
  ASSERT_TRUE(head) << text;
  EXPECT_EQ(head->code, c.code);

  std::string module = "Unknown";
  if (c.in_module) {
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(head->address), &info), 0) << text;
    EXPECT_STREQ(info.dli_fname, ZENFIR_CRASHING_PLUGIN);
    // The instruction, not the data address, is reported: it lies inside the entry point.
    if (c.in_entry) {
      EXPECT_EQ(info.dli_saddr, reinterpret_cast<void*>(entry)) << text;
    }
    // The module text takes an offset from the load base, which stays the same wherever the
    // library is mapped: a base of 0x7000 and a fault at 0x7120 give 0x120.
    module = expected_module_text(ZENFIR_CRASHING_PLUGIN,
                                  head->address - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  } else {
    // Calling through a null pointer moves the instruction pointer itself to 0, which belongs to
    // no module, so "Unknown" stays the expected name.
    EXPECT_EQ(head->address, 0u);
  }
  EXPECT_EQ(text, expected_report(head->address, c.code, module, "FILTER::func_proc()", "クラッシュ"));
}

// The overflow case is in the module but not in the entry, because the stack runs out in the
// recursive helper that the entry calls. The closing lambda names each test after its entry, so
// entries must be unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(
    Faults, GuardSignalTest,
    ::testing::Values(SignalCase{"crash_write_null", kExceptionAccessViolation, true, true},
                      SignalCase{"crash_divide_by_zero", kExceptionIntDivideByZero, true, true},
                      SignalCase{"crash_illegal_instruction", kExceptionIllegalInstruction, true, true},
                      SignalCase{"crash_call_null", kExceptionAccessViolation, false, false},
                      SignalCase{"crash_stack_overflow", kExceptionAccessViolation, true, false}),
    [](const auto& info) { return std::string(info.param.entry); });

struct ThrowCase {
  const char* entry;
  // Expected text after the place: the type name, followed by the what() text when the exception
  // has one.
  const char* description;
};

class GuardThrowTest : public GuardTest, public ::testing::WithParamInterface<ThrowCase> {};

// An exception has no faulting instruction, so address 0 and module "Unknown" are expected. The
// description is appended to the place, before the bracketed name. A thrown int has no what(),
// which leaves just its type.
TEST_P(GuardThrowTest, ExceptionIsReportedWithItsTypeAndText) {
  const ThrowCase& c = GetParam();
  const test::CrashEntry entry = crash_entry(c.entry);
  int progress = 0;
  EXPECT_FALSE(guarded_call("音声データの変換", "ACM", [&] { entry(&progress); }));
  EXPECT_EQ(progress, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], expected_report(0, kExceptionCpp, "Unknown", std::string("音声データの変換 : ") + c.description,
                                        "ACM"));
}

INSTANTIATE_TEST_SUITE_P(Exceptions, GuardThrowTest,
                         ::testing::Values(ThrowCase{"crash_throw", "std::runtime_error: plug-in gave up"},
                                           ThrowCase{"crash_throw_int", "int"}),
                         [](const auto& info) { return std::string(info.param.entry); });

// Tells whether any of the four fault signals is blocked in the calling thread. Leaving a signal
// handler by a jump can keep its signal blocked, and a further hardware fault of that kind would
// then kill the process instead of reaching the handler.
bool fault_signal_blocked() {
  sigset_t current;
  sigemptyset(&current);
  // With a null new set this only reads the mask; the first argument is then ignored.
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    if (sigismember(&current, signal_number)) return true;
  return false;
}

// Cycles through four failing entries and one that returns. Going round them many times shows that
// recovery restores the signal mask and does not use up another alternate stack per fault.
TEST_F(GuardTest, RepeatedFaultsAreAllCaughtAndLeaveNoSignalBlocked) {
  const std::vector<test::CrashEntry> entries = {crash_entry("crash_write_null"), crash_entry("crash_divide_by_zero"),
                                                 crash_entry("crash_illegal_instruction"), crash_entry("crash_throw"),
                                                 crash_entry("crash_returns_normally")};
  // An empty guarded call comes before the baseline is read, so whatever a thread's first call
  // sets up is already counted.
  guarded_call("warm-up", "", [] {});
  const std::size_t stacks = guard_alt_stacks_in_use();
  int abandoned = 0;
  for (int i = 0; i < 500; ++i) {
    int progress = 0;
    if (!guarded_call("loop", "x", [&] { entries[i % entries.size()](&progress); })) ++abandoned;
    // Checked after each round, since a mask left behind by one fault would make a later one fatal
    // and hide which round caused it.
    ASSERT_FALSE(fault_signal_blocked()) << "after iteration " << i;
  }
  // 500 rounds over 5 entries run each one 100 times. Four of them fail, giving 400 abandoned
  // calls and as many reports.
  EXPECT_EQ(abandoned, 400);
  EXPECT_EQ(reports.size(), 400u);
  EXPECT_EQ(guard_alt_stacks_in_use(), stacks);
}

// The nested call returns false inside the outer lambda, which then runs on to its end. The outer
// call therefore still returns true, and the single report names the inner place.
TEST_F(GuardTest, InnerGuardCatchesItsOwnFaultAndOuterCarriesOn) {
  bool inner_result = true;
  bool outer_went_on = false;
  EXPECT_TRUE(guarded_call("outer", "A", [&] {
    int progress = 0;
    inner_result = guarded_call("inner", "B", [&] { crash_entry("crash_write_null")(&progress); });
    outer_went_on = true;
  }));
  EXPECT_FALSE(inner_result);
  EXPECT_TRUE(outer_went_on);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("備考 : inner [B]"), std::string::npos) << reports[0];
}

// Checks that leaving a guard, by a fault or normally, makes the enclosing one current again. The
// reports must arrive in the order innermost, middle, outer, and the sibling that succeeds adds
// none.
TEST_F(GuardTest, FaultAfterAnInnerGuardBelongsToTheOuterOne) {
  // Three levels: the innermost faults, then the middle one after its inner guard is gone.
  bool innermost = true, middle = true;
  bool outer = guarded_call("outer", "A", [&] {
    middle = guarded_call("middle", "B", [&] {
      int progress = 0;
      innermost = guarded_call("innermost", "C", [&] { crash_entry("crash_divide_by_zero")(&progress); });
      // The innermost guard has already returned here, so this exception has to end the middle
      // call.
      crash_entry("crash_throw")(&progress);
    });
    int progress = 0;
    EXPECT_TRUE(guarded_call("sibling", "D", [&] { crash_entry("crash_returns_normally")(&progress); }));
    // Runs after both a failed and a successful nested guard, so only the outer one is left to
    // take it.
    crash_entry("crash_write_null")(&progress);
  });
  EXPECT_FALSE(innermost);
  EXPECT_FALSE(middle);
  EXPECT_FALSE(outer);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[0].find("備考 : innermost [C]"), std::string::npos);
  EXPECT_NE(reports[1].find("備考 : middle : std::runtime_error: plug-in gave up [B]"), std::string::npos);
  EXPECT_NE(reports[2].find("備考 : outer [A]"), std::string::npos);
  EXPECT_NE(reports[2].find("\"0xc0000005\""), std::string::npos);
}

TEST_F(GuardTest, FaultInsideTheReportHookGoesToTheEnclosingGuard) {
  // A hook that itself faults (say, a broken dialog plug-in) is no longer under the guard
  // that reported; an enclosing guard takes it. What the abandoned report had allocated is
  // lost, as with any abandoned call.
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler abandoned_allocations_are_expected;
#endif
  // Replaces the fixture's hook with one that faults on its first report. The text is stored
  // before the fault, so the size is 1 on the first call and 2 on the second, which returns
  // normally and stops the chain.
  set_fault_report_hook([this](const std::string& text) {
    reports.push_back(text);
    if (reports.size() == 1) {
      int progress = 0;
      crash_entry("crash_illegal_instruction")(&progress);
    }
    return true;
  });
  // Starts as true because the assignment below is never reached: the hook's fault leaves the
  // inner guarded_call() before it can return a value.
  bool inner = true;
  EXPECT_FALSE(guarded_call("outer", "A", [&] {
    int progress = 0;
    inner = guarded_call("inner", "B", [&] { crash_entry("crash_write_null")(&progress); });
  }));
  EXPECT_TRUE(inner) << "not reached: the hook's fault abandons the outer call";
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("備考 : outer [A]"), std::string::npos);
  EXPECT_NE(reports[1].find("\"0xc000001d\""), std::string::npos);
}

// A result arrives wrapped in an optional, while a hardware fault or an exception yields nullopt.
// The two failures are reported like those of guarded_call(), which accounts for the two texts.
TEST_F(GuardTest, GuardedValueGivesTheResultOrNothing) {
  int progress = 0;
  EXPECT_EQ(guarded_value<int>("v", "n", [&] { return crash_entry("crash_returns_normally")(&progress); }),
            std::optional<int>(42));
  EXPECT_EQ(guarded_value<int>("v", "n", [&] { return crash_entry("crash_divide_by_zero")(&progress); }),
            std::nullopt);
  // The explicit return type is needed because a lambda that only throws would otherwise be
  // deduced as returning void.
  EXPECT_EQ(guarded_value<std::string>("v", "n", [&]() -> std::string { throw std::bad_alloc(); }), std::nullopt);
  EXPECT_EQ(reports.size(), 2u);
}

// Removes the hook that SetUp installed. The report must then appear on stderr, and the guarded
// call must still return false rather than end the process.
TEST_F(GuardTest, WithoutHookTheReportGoesToStderrAndTheCallContinues) {
  set_fault_report_hook({});
  int progress = 0;
  ::testing::internal::CaptureStderr();
  const bool result = guarded_call("FILTER::func_init()", "nohook", [&] { crash_entry("crash_write_null")(&progress); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result);
  EXPECT_NE(err.find("Zenfir : Application Exception\n"), std::string::npos) << err;
  EXPECT_NE(err.find("備考 : FILTER::func_init() [nohook]"), std::string::npos) << err;
  // ZENFIR_CRASHING_PLUGIN has to be a string literal macro, as it is joined with its neighbours
  // at compile time.
  EXPECT_NE(err.find("発生モジュール : " ZENFIR_CRASHING_PLUGIN "\nオフセットアドレス : 0x"), std::string::npos) << err;
}

TEST(GuardReport, ModuleTextNamesTheProgramAndTheLibraries) {
  // The main program is named by its real path, whatever argv[0] said.
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  // readlink() does not terminate its result, so the string is built from the returned length.
  const std::string exe_path(exe, static_cast<std::size_t>(length));
  const auto here = reinterpret_cast<std::uintptr_t>(&fault_module_text);
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(here), &info), 0);
  EXPECT_EQ(fault_module_text(here),
            expected_module_text(exe_path, here - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));

  // One byte past the start gives an address within the function, as a real fault would, instead
  // of its exact symbol address.
  const auto in_plugin = reinterpret_cast<std::uintptr_t>(crash_entry("crash_throw")) + 1;
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(in_plugin), &info), 0);
  EXPECT_EQ(fault_module_text(in_plugin),
            expected_module_text(ZENFIR_CRASHING_PLUGIN, in_plugin - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));

  // Null, a small offset from null and an address near the top of the range belong to no loaded
  // module.
  for (std::uintptr_t nowhere : {std::uintptr_t{0}, std::uintptr_t{16}, ~std::uintptr_t{0} - 4096})
    EXPECT_EQ(fault_module_text(nowhere), "Unknown");
}

// The pair matters, not the signal alone: SIGBUS gives 0xC0000005 for BUS_ADRERR but 0x80000002
// for BUS_ADRALN. The codes are written as numbers so that the table does not depend on the
// constants of the code under test.
TEST(GuardReport, SignalCodesMapToExceptionCodes) {
  struct Case {
    int signal_number, signal_code;
    std::uint32_t code;
  };
  const Case cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGSEGV, SEGV_ACCERR, 0xC0000005}, {SIGBUS, BUS_ADRERR, 0xC0000005},
      {SIGBUS, BUS_ADRALN, 0x80000002},   {SIGILL, ILL_ILLOPN, 0xC000001D},   {SIGILL, ILL_PRVOPC, 0xC0000096},
      {SIGFPE, FPE_INTDIV, 0xC0000094},   {SIGFPE, FPE_INTOVF, 0xC0000095},   {SIGFPE, FPE_FLTDIV, 0xC000008E},
      {SIGFPE, FPE_FLTINV, 0xC0000090},   {SIGFPE, FPE_FLTOVF, 0xC0000091},   {SIGFPE, FPE_FLTUND, 0xC0000093},
      {SIGFPE, FPE_FLTRES, 0xC000008F},   {SIGFPE, FPE_FLTSUB, 0xC000008C},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exception_code_for_signal(c.signal_number, c.signal_code), c.code)
        << "signal " << c.signal_number << " code " << c.signal_code;
}

}  // namespace
}  // namespace zenfir
