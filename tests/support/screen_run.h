#pragma once

// What the tests that drive a program on a virtual screen share: the folder their
// screenshots are kept in, and the "key=value" lines their scripts print.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_tool.h"

namespace zenfir::test {

// The folder of the built programs: the one the tests were told, else this test's own.
inline std::string program_bin_dir() {
  if (std::getenv("ZENFIR_TEST_BIN")) return test_bin_dir();
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// build/test-artifacts, made when missing: screenshots outlive the run there.
inline std::filesystem::path artifacts() {
  const std::filesystem::path dir = std::filesystem::path(program_bin_dir()).parent_path() / "test-artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

// The value of the first line "key=value" of a script's output; empty when there is none.
inline std::string value_of(const std::string& out, const std::string& key) {
  const std::string marker = key + "=";
  const std::size_t at = out.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t end = out.find('\n', at);
  return out.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

}  // namespace zenfir::test
