#pragma once

// Access to the crashing test library and to the parts of a fault report the tests check.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace zenfir::test {

using CrashEntry = int (*)(int* progress);

inline void* crashing_plugin_handle() {
  // Loaded once for the whole run and never unloaded: reports keep pointing into it.
  static void* handle = [] {
    void* h = ::dlopen(ZENFIR_CRASHING_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) throw std::runtime_error(std::string("cannot load crashing plug-in: ") + ::dlerror());
    return h;
  }();
  return handle;
}

inline CrashEntry crash_entry(const char* name) {
  void* symbol = ::dlsym(crashing_plugin_handle(), name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing entry ") + name);
  return reinterpret_cast<CrashEntry>(symbol);
}

struct ReportHead {
  std::uintptr_t address = 0;
  std::uint32_t code = 0;
};

// The address and code from the first line of a report.
inline std::optional<ReportHead> parse_report_head(const std::string& text) {
  static const std::string before_address = "アドレス\"0x";
  static const std::string before_code = "\"で例外\"0x";
  static const std::string after_code = "\"が発生しました\n";
  auto hex_field = [&](std::size_t at, std::size_t digits) -> std::optional<unsigned long long> {
    if (text.size() < at + digits) return std::nullopt;
    const std::string field = text.substr(at, digits);
    if (field.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    return std::stoull(field, nullptr, 16);
  };
  if (text.rfind(before_address, 0) != 0) return std::nullopt;
  const std::size_t address_at = before_address.size();
  const std::size_t code_at = address_at + 16 + before_code.size();
  if (text.compare(address_at + 16, before_code.size(), before_code) != 0) return std::nullopt;
  if (text.compare(code_at + 8, after_code.size(), after_code) != 0) return std::nullopt;
  const auto address = hex_field(address_at, 16);
  const auto code = hex_field(code_at, 8);
  if (!address || !code) return std::nullopt;
  return ReportHead{static_cast<std::uintptr_t>(*address), static_cast<std::uint32_t>(*code)};
}

// The report as its readers expect it, assembled here from the documented format.
inline std::string expected_report(std::uintptr_t address, std::uint32_t code, const std::string& module,
                                   const std::string& label, const std::string& name) {
  char head[128];
  std::snprintf(head, sizeof head, "アドレス\"0x%016llx\"で例外\"0x%08x\"が発生しました\n\n",
                static_cast<unsigned long long>(address), static_cast<unsigned>(code));
  return std::string(head) + "発生モジュール : " + module + "\n備考 : " + label + " [" + name +
         "]\n\n正常な動作が出来ない可能性がありますが処理を継続しますか？";
}

inline std::string expected_module_text(const std::string& path, std::uintptr_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "\nオフセットアドレス : 0x%016llx", static_cast<unsigned long long>(offset));
  return path + line;
}

}  // namespace zenfir::test
