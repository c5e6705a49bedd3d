#pragma once

#include <string>
#include <vector>

namespace zenfir::test {

struct ToolResult {
  int exit_code = -1;   // exit status, or -1 when the program could not be run or was killed
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs a program with arguments (no shell involved) and collects its output.
// Used for ffmpeg/ffprobe fixtures and for running our own executables. Entries of extra_env
// ("NAME=value") replace inherited variables of that name; a bare "NAME" removes one.
ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

// True when a program of that name is on PATH.
bool have_tool(const std::string& name);

// The folder of the built executables (ZENFIR_TEST_BIN).
std::string test_bin_dir();

}  // namespace zenfir::test
