// Catching faults and exceptions of guarded calls, and deciding what happens after them.

#include "platform/guard.h"

#include <cxxabi.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zenfir {
namespace {

constexpr std::array<int, 4> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// One active guarded call. Lives on the stack of the call; the signal handler fills in the
// fault and jumps back into it.
struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer = nullptr;
  int signal_number = 0;
  int signal_code = 0;
  std::uintptr_t instruction = 0;
};

// The innermost guard of this thread. Plain pointer, constant-initialised: the signal handler
// reads it, so it must need no lazy initialisation.
thread_local GuardFrame* t_innermost = nullptr;

// What a guarded call ended with, in the form the report needs.
struct Fault {
  int signal_number = 0;  // 0: a C++ exception
  std::uintptr_t address = 0;
  std::uint32_t code = 0;
  std::optional<FaultModule> module;
  std::string exception_text;  // type and what() of a C++ exception
};

// ---- signal handlers ----

std::array<struct sigaction, 4> g_previous_actions{};
std::once_flag g_install_once;
std::mutex g_install_mutex;

int signal_slot(int signal_number) {
  for (std::size_t i = 0; i < kFaultSignals.size(); ++i)
    if (kFaultSignals[i] == signal_number) return static_cast<int>(i);
  return -1;
}

std::uintptr_t instruction_address(void* context, const siginfo_t* info) {
  // The report names the instruction that faulted, not the data address it touched: a null
  // pointer write would otherwise point at no module at all.
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  if (uc != nullptr) return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  if (uc != nullptr) return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  if (uc != nullptr) return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#endif
  return reinterpret_cast<std::uintptr_t>(info->si_addr);
}

// Set while a fault is handed to the handler installed before ours: if that handler was
// re-installed over ours and hands back to us, the default action ends the ping-pong.
thread_local bool t_passing_on = false;

// A fault nobody guards goes where it would have gone without us.
void pass_on(int signal_number, siginfo_t* info, void* context) {
  const int slot = signal_slot(signal_number);
  const struct sigaction& previous = g_previous_actions[static_cast<std::size_t>(slot)];
  if (!t_passing_on) {
    t_passing_on = true;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal_number, info, context);
      t_passing_on = false;
      return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal_number);
      t_passing_on = false;
      return;
    }
    t_passing_on = false;
  }
  // Default action (an ignored fault would only fault again): reset and re-raise; the signal
  // is blocked while we run, so it is delivered, and ends the process, as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  ::raise(signal_number);
}

void fault_handler(int signal_number, siginfo_t* info, void* context) {
  GuardFrame* frame = t_innermost;
  // si_code <= 0: sent by kill/raise/sigqueue, not raised by an instruction of the guarded code.
  if (frame == nullptr || info == nullptr || info->si_code <= 0) {
    const int saved_errno = errno;
    pass_on(signal_number, info, context);
    errno = saved_errno;
    return;
  }
  frame->signal_number = signal_number;
  frame->signal_code = info->si_code;
  frame->instruction = instruction_address(context, info);
  // A fault before the guard has unlinked itself belongs to the next guard out.
  t_innermost = frame->outer;
  siglongjmp(frame->jump, 1);
}

void install_handlers_locked() {
  for (std::size_t i = 0; i < kFaultSignals.size(); ++i) {
    struct sigaction current {};
    if (::sigaction(kFaultSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == fault_handler) continue;
    struct sigaction action {};
    action.sa_sigaction = fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    if (::sigaction(kFaultSignals[i], &action, &previous) == 0) g_previous_actions[i] = previous;
  }
}

// ---- alternate signal stacks ----

std::atomic<std::size_t> g_alt_stacks{0};

std::size_t alt_stack_size() {
  long wanted = 64 * 1024;
#ifdef _SC_SIGSTKSZ
  if (const long minimum = ::sysconf(_SC_SIGSTKSZ); minimum > wanted) wanted = minimum;
#endif
  const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  return static_cast<std::size_t>((wanted + page - 1) / page * page);
}

// This thread's alternate stack, with a guard page below it; removed and freed at thread exit.
class AltStack {
 public:
  AltStack() = default;
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

  ~AltStack() {
    if (mapping_ == nullptr) return;
    // Take the stack out of use before freeing it: a late signal must not land in freed memory.
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::munmap(mapping_, mapping_size_);
    mapping_ = nullptr;
    g_alt_stacks.fetch_sub(1, std::memory_order_relaxed);
  }

  void ensure() {
    if (checked_) return;
    checked_ = true;
    const std::size_t size = alt_stack_size();
    stack_t existing{};
    // Somebody else's alternate stack that is big enough is left alone.
    if (::sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE) == 0 && existing.ss_size >= size)
      return;
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    const std::size_t total = size + static_cast<std::size_t>(page);
    void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;  // faults are still caught, only not a stack overflow
    ::mprotect(mapping, static_cast<std::size_t>(page), PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(mapping, total);
      return;
    }
    mapping_ = mapping;
    mapping_size_ = total;
    g_alt_stacks.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  bool checked_ = false;
};

thread_local AltStack t_alt_stack;

// ---- who reports, and what ----

std::mutex g_state_mutex;
std::shared_ptr<const FaultReportHook> g_hook;  // guarded by g_state_mutex
FaultReportWording g_wording;                   // guarded by g_state_mutex
std::atomic<bool> g_main_known{false};
std::atomic<std::thread::id> g_main_thread{};

struct DeferredFault {
  std::string text;
  int signal_number;  // 0: exception
};
std::vector<DeferredFault> g_deferred;  // guarded by g_state_mutex

bool on_reporting_thread() {
  if (!g_main_known.load(std::memory_order_acquire)) return true;
  return std::this_thread::get_id() == g_main_thread.load(std::memory_order_acquire);
}

[[noreturn]] void end_program(int signal_number) {
  if (signal_number != 0) {
    std::fflush(nullptr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
  }
  std::abort();
}

// Asks the hook, or says "continue" on stderr when there is none. True: continue.
bool ask_to_continue(const std::string& text) {
  std::shared_ptr<const FaultReportHook> hook;
  {
    std::lock_guard lock(g_state_mutex);
    hook = g_hook;
  }
  if (hook != nullptr && *hook) return (*hook)(text);
  std::fprintf(stderr, "%.*s\n%s\n", static_cast<int>(kFaultReportTitle.size()), kFaultReportTitle.data(),
               text.c_str());
  std::fflush(stderr);
  return true;
}

std::string current_exception_text(const char* what) {
  std::string type = "unknown exception";
  if (const std::type_info* info = abi::__cxa_current_exception_type(); info != nullptr) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(info->name(), nullptr, nullptr, &status),
                                                           &std::free);
    type = status == 0 && demangled ? demangled.get() : info->name();
  }
  if (what == nullptr) return type;
  return type + ": " + what;
}

enum class Outcome { returned, faulted, threw };

// The jump target must stay alive while fn runs, so sigsetjmp lives here, below the caller
// that reads the result. The signal mask is saved: the jump leaves the handler, and the fault
// signal blocked for it must be unblocked again or the next fault kills the process.
[[gnu::noinline]] Outcome run_guarded(GuardFrame& frame, const std::function<void()>& fn, std::string& exception_text) {
  if (sigsetjmp(frame.jump, 1) != 0) return Outcome::faulted;
  t_innermost = &frame;
  try {
    fn();
  } catch (abi::__forced_unwind&) {
    // Thread cancellation and exit unwind through here; they must go on.
    throw;
  } catch (const std::exception& error) {
    exception_text = current_exception_text(error.what());
    return Outcome::threw;
  } catch (...) {
    exception_text = current_exception_text(nullptr);
    return Outcome::threw;
  }
  return Outcome::returned;
}

std::string worded_report(const FaultReport& report) {
  FaultReportWording wording;
  {
    std::lock_guard lock(g_state_mutex);
    wording = g_wording;
  }
  if (wording) return wording(report);
  return format_fault_report(report.address, report.code, module_text_of(report.module), report.note, report.name);
}

// Shows or records a fault; returns false, or ends the program when told to.
bool handle_fault(const Fault& fault, std::string_view label, std::string_view name) {
  std::string note_label(label);
  if (!fault.exception_text.empty()) note_label += " : " + fault.exception_text;
  std::string text = worded_report({fault.address, fault.code, fault.module, note_label, name});
  if (!on_reporting_thread()) {
    std::lock_guard lock(g_state_mutex);
    g_deferred.push_back({std::move(text), fault.signal_number});
    return false;
  }
  if (!ask_to_continue(text)) end_program(fault.signal_number);
  return false;
}

}  // namespace

void guard_install_handlers() {
  std::lock_guard lock(g_install_mutex);
  install_handlers_locked();
}

void set_fault_report_wording(FaultReportWording wording) {
  std::lock_guard lock(g_state_mutex);
  g_wording = std::move(wording);
}

void set_fault_report_hook(FaultReportHook hook) {
  std::lock_guard lock(g_state_mutex);
  if (hook && !g_main_known.load(std::memory_order_relaxed)) {
    g_main_thread.store(std::this_thread::get_id(), std::memory_order_release);
    g_main_known.store(true, std::memory_order_release);
  }
  g_hook = hook ? std::make_shared<const FaultReportHook>(std::move(hook)) : nullptr;
}

void guard_set_main_thread() {
  std::lock_guard lock(g_state_mutex);
  g_main_thread.store(std::this_thread::get_id(), std::memory_order_release);
  g_main_known.store(true, std::memory_order_release);
}

bool guarded_call(std::string_view label, std::string_view name, const std::function<void()>& fn) {
  std::call_once(g_install_once, guard_install_handlers);
  t_alt_stack.ensure();

  GuardFrame frame;
  frame.outer = t_innermost;
  std::string exception_text;
  Outcome outcome = Outcome::returned;
  {
    // Whatever leaves run_guarded (a forced unwind, a failure while describing an exception),
    // this guard must not stay linked to a dead frame.
    struct Unlink {
      GuardFrame& frame;
      ~Unlink() { t_innermost = frame.outer; }
    } unlink{frame};
    outcome = run_guarded(frame, fn, exception_text);
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);

  Fault fault;
  switch (outcome) {
    case Outcome::returned:
      return true;
    case Outcome::faulted:
      fault.signal_number = frame.signal_number;
      fault.address = frame.instruction;
      fault.code = exception_code_for_signal(frame.signal_number, frame.signal_code);
      fault.module = fault_module(frame.instruction);
      break;
    case Outcome::threw:
      fault.code = kExceptionCpp;
      fault.exception_text = std::move(exception_text);
      break;
  }
  return handle_fault(fault, label, name);
}

void report_deferred_faults() {
  std::vector<DeferredFault> faults;
  {
    std::lock_guard lock(g_state_mutex);
    faults.swap(g_deferred);
  }
  for (const DeferredFault& fault : faults)
    if (!ask_to_continue(fault.text)) end_program(fault.signal_number);
}

std::size_t deferred_fault_count() {
  std::lock_guard lock(g_state_mutex);
  return g_deferred.size();
}

std::size_t guard_alt_stacks_in_use() { return g_alt_stacks.load(std::memory_order_relaxed); }

}  // namespace zenfir
