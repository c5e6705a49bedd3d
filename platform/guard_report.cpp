// The text of the exception report and the translation of fault signals to exception codes.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/guard.h"

namespace zenfir {
namespace {

// Addresses fill the pointer width: 16 digits on 64-bit, 8 on 32-bit.
std::string hex_address(std::uintptr_t value) {
  // Room for "0x", at most 16 digits and the terminating zero.
  char text[32];
  // The width goes in through the asterisk as two digits per pointer byte, so on a 64-bit build
  // 0x1234 prints as 0x0000000000001234.
  std::snprintf(text, sizeof text, "0x%0*llx", static_cast<int>(sizeof(void*) * 2),
                static_cast<unsigned long long>(value));
  return text;
}

std::string hex_code(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

// dladdr names the main program by argv[0], which may be relative or empty.
std::string executable_path() {
  char buffer[4096];
  // readlink does not terminate what it writes, so the string below is built from the returned
  // length. A failure or an empty link gives an empty path.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

// glibc's dladdr reports the main program under argv[0], which need not be a path at all.
bool names_main_program(const char* fname) {
  // The null test has to come first because the later ones read the name. Comparing pointers
  // before text merely saves the strcmp.
  return fname == nullptr || fname[0] == '\0' || fname == program_invocation_name ||
         std::strcmp(fname, program_invocation_name) == 0;
}

}  // namespace

std::optional<FaultModule> fault_module(std::uintptr_t address) {
  Dl_info info{};
  // Address 0, which a C++ exception reports, is turned away before dladdr is asked. dladdr itself
  // returns 0 when no loaded object contains the address.
  if (address == 0 || ::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr)
    return std::nullopt;
  std::string path = info.dli_fname != nullptr ? info.dli_fname : "";
  if (names_main_program(info.dli_fname)) {
    // If the link cannot be read, dladdr's own name is kept; should that be empty too, the module
    // counts as unknown.
    if (std::string exe = executable_path(); !exe.empty()) path = std::move(exe);
  }
  if (path.empty()) return std::nullopt;
  // Subtracting the load base gives an offset that stays the same wherever the module was loaded:
  // 0x7f0000001234 in a module based at 0x7f0000000000 gives 0x1234.
  return FaultModule{std::move(path), address - reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}

std::string fault_address_text(std::uintptr_t address) { return hex_address(address); }
std::string fault_code_text(std::uint32_t code) { return hex_code(code); }

std::string fault_module_text(std::uintptr_t address) { return module_text_of(fault_module(address)); }

std::string module_text_of(const std::optional<FaultModule>& module) {
  if (!module) return "Unknown";
  return module->path + "\nオフセットアドレス : " + hex_address(module->offset);
}

std::string format_fault_report(std::uintptr_t address, std::uint32_t code, std::string_view module_text,
                                std::string_view label, std::string_view name) {
  std::string text;
  // Reserving only spares reallocations; a longer text would still be appended correctly.
  text.reserve(256 + module_text.size() + label.size() + name.size());
  text += "アドレス\"";
  text += hex_address(address);
  text += "\"で例外\"";
  text += hex_code(code);
  text += "\"が発生しました\n\n発生モジュール : ";
  text += module_text;
  text += "\n備考 : ";
  text += label;
  text += " [";
  text += name;
  text += "]\n\n正常な動作が出来ない可能性がありますが処理を継続しますか？";
  return text;
}

// The signal picks the group and si_code refines it, so si_code is compared only with constants
// belonging to that signal.
std::uint32_t exception_code_for_signal(int signal_number, int signal_code) {
  switch (signal_number) {
    case SIGSEGV:
      return kExceptionAccessViolation;
    case SIGBUS:
      return signal_code == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionAccessViolation;
    case SIGILL:
      return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? kExceptionPrivilegedInstruction
                                                                    : kExceptionIllegalInstruction;
    case SIGFPE:
      switch (signal_code) {
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFltDivideByZero;
        case FPE_FLTOVF: return kExceptionFltOverflow;
        case FPE_FLTUND: return kExceptionFltUnderflow;
        case FPE_FLTRES: return kExceptionFltInexactResult;
        case FPE_FLTINV: return kExceptionFltInvalidOperation;
        case FPE_FLTSUB: return kExceptionArrayBoundsExceeded;
        // Takes FPE_INTDIV as well as codes not listed above.
        default: return kExceptionIntDivideByZero;
      }
    default:
      return kExceptionAccessViolation;
  }
}

}  // namespace zenfir
