#pragma once

// The exception guard around calls into plug-in code (and fragile built-in code).
//
// A guarded call runs a function; a processor fault inside it (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) or a C++ exception escaping it abandons the call. The user is then asked, through
// the report hook, whether to continue: yes -> the guarded call returns false and the caller
// takes its fallback; no -> the fault is passed on and ends the program.
//
// Faults are caught with a signal handler that runs on a per-thread alternate stack (so that
// a stack overflow in plug-in code is caught too) and jumps back to the innermost guard of
// the faulting thread. Guards nest. A fault outside any guard goes to the handler that was
// installed before ours (normally the default action), so real crashes still crash; so does
// a fault signal sent from outside (kill, raise), which is no fault of the guarded code.
//
// The jump skips the destructors of everything the abandoned call had on its stack: what it
// allocated or locked stays so. That is the price of continuing after a fault.
//
// Only the main thread may show the report. On any other thread a fault is recorded, the
// guarded call returns false at once, and the main thread asks about each recorded fault in
// report_deferred_faults(), which the worker pool calls after every dispatch.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zenfir {

// Title of the box that shows the report.
inline constexpr std::string_view kFaultReportTitle = "Zenfir : Application Exception";

// Exception codes of the report. Signals are translated to the codes the report's readers
// (and plug-in authors' documentation) know.
inline constexpr std::uint32_t kExceptionAccessViolation = 0xC0000005;    // SIGSEGV, SIGBUS
inline constexpr std::uint32_t kExceptionDatatypeMisalignment = 0x80000002;  // SIGBUS BUS_ADRALN
inline constexpr std::uint32_t kExceptionIllegalInstruction = 0xC000001D;  // SIGILL
inline constexpr std::uint32_t kExceptionPrivilegedInstruction = 0xC0000096;  // SIGILL ILL_PRVOPC/PRVREG
inline constexpr std::uint32_t kExceptionIntDivideByZero = 0xC0000094;     // SIGFPE FPE_INTDIV (and default)
inline constexpr std::uint32_t kExceptionIntOverflow = 0xC0000095;         // SIGFPE FPE_INTOVF
inline constexpr std::uint32_t kExceptionFltDivideByZero = 0xC000008E;     // SIGFPE FPE_FLTDIV
inline constexpr std::uint32_t kExceptionFltInexactResult = 0xC000008F;    // SIGFPE FPE_FLTRES
inline constexpr std::uint32_t kExceptionFltInvalidOperation = 0xC0000090; // SIGFPE FPE_FLTINV
inline constexpr std::uint32_t kExceptionFltOverflow = 0xC0000091;         // SIGFPE FPE_FLTOVF
inline constexpr std::uint32_t kExceptionFltUnderflow = 0xC0000093;        // SIGFPE FPE_FLTUND
inline constexpr std::uint32_t kExceptionArrayBoundsExceeded = 0xC000008C; // SIGFPE FPE_FLTSUB
// A C++ exception escaping the guarded function. There is no fault address: the report shows
// address 0 and module "Unknown", and the label of the note is followed by " : " and the
// exception's type and what() text.
inline constexpr std::uint32_t kExceptionCpp = 0xE06D7363;

// Asked on the main thread with the report text (body of the box titled kFaultReportTitle).
// Returns true to continue (the guarded call is abandoned), false to end the program.
using FaultReportHook = std::function<bool(const std::string& report_text)>;

// Sets (or, with an empty function, removes) the hook. Without a hook the report is printed to
// stderr and the answer is "continue". The first thread that sets a hook becomes the main
// thread unless guard_set_main_thread() named one.
void set_fault_report_hook(FaultReportHook hook);

// Names the calling thread as the one that may show reports.
void guard_set_main_thread();

// Runs fn under the guard. Returns true when fn returned normally, false when it faulted or
// threw and the answer was "continue" (or the fault was recorded for the main thread).
// `label` names the call ("FILTER::func_proc()"), `name` the plug-in ("MULTI_THREAD_FUNC").
bool guarded_call(std::string_view label, std::string_view name, const std::function<void()>& fn);

// Runs fn under the guard and returns its value, or nothing when the call was abandoned.
template <class R, class F>
std::optional<R> guarded_value(std::string_view label, std::string_view name, F&& fn) {
  std::optional<R> result;
  if (!guarded_call(label, name, [&] { result.emplace(std::invoke(fn)); })) return std::nullopt;
  return result;
}

// Asks the hook about every fault recorded on other threads since the last call, oldest
// first. Must be called on the main thread. A "no" ends the program with the recorded fault.
void report_deferred_faults();

// Number of faults recorded on other threads and not reported yet.
std::size_t deferred_fault_count();

// Installs the fault handlers now (guarded_call does it on first use). Start-up calls it after
// the libraries that might install handlers of their own, so that ours come first; handlers
// found installed are chained to for faults outside any guard.
void guard_install_handlers();

// --- report text, exposed for the user interface and for tests ---

// The module text of the report for an instruction address: "<module path>\nオフセットアドレス :
// 0x<offset>" for the loaded module that contains it, "Unknown" when none does.
std::string fault_module_text(std::uintptr_t address);

// The whole report body.
std::string format_fault_report(std::uintptr_t address, std::uint32_t code, std::string_view module_text,
                                std::string_view label, std::string_view name);

// The loaded module that contains an address, and the address's offset in it.
struct FaultModule {
  std::string path;
  std::uintptr_t offset = 0;
};
std::optional<FaultModule> fault_module(std::uintptr_t address);
// The module text of the built-in report for it.
std::string module_text_of(const std::optional<FaultModule>& module);

// "0x" and the address in as many digits as a pointer has; "0x" and the code in 8 digits.
std::string fault_address_text(std::uintptr_t address);
std::string fault_code_text(std::uint32_t code);

// What a report tells, for words other than the built-in ones above.
struct FaultReport {
  std::uintptr_t address = 0;
  std::uint32_t code = 0;
  std::optional<FaultModule> module;  // none: "Unknown"
  std::string_view note;              // the label (and a C++ exception's text)
  std::string_view name;
};
// Words a report in the language in use. The language module, above this layer, sets it
// while a language file is in use; an empty function gives the built-in words back.
using FaultReportWording = std::function<std::string(const FaultReport& report)>;
void set_fault_report_wording(FaultReportWording wording);

// The exception code for a fault signal and its si_code.
std::uint32_t exception_code_for_signal(int signal_number, int signal_code);

// Alternate signal stacks currently allocated by the guard (one per live thread that has
// made a guarded call); lets tests see that exiting threads give theirs back.
std::size_t guard_alt_stacks_in_use();

}  // namespace zenfir
