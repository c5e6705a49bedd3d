#pragma once

// Child processes and a scratch folder for the benchmarks that time whole programs (ours
// and the ffmpeg tool) against each other.

#include <filesystem>
#include <string>
#include <vector>

namespace zenfir {
struct EditSessionImage;
}

namespace zenfir::bench {

// A folder for sources and results, on the RAM disk when it has room (the figures then
// measure computing, not the disk); one per process and `purpose`.
const std::filesystem::path& media_folder(const std::string& purpose);

// Removes every media folder made when the run ends: they hold some gigabytes.
struct FolderCleanup {
  ~FolderCleanup();
};

double load_average();

// Runs a program without a shell (no quoting of paths needed); its standard output goes
// to /dev/null and its standard error into error_text. Returns the exit code.
int run_program(const std::vector<std::string>& argv, std::string* error_text = nullptr);
// Seconds the program ran, or -1 when it failed.
double timed_run(const std::vector<std::string>& argv, std::string* error_text);

// Seconds the ffmpeg tool takes to run `filter` over a raw yuv444p16le file of width x
// height frames, read `loops` times; one thread for it and its filters when threads is 1.
// -1 when it failed.
double ffmpeg_filter_seconds(const std::filesystem::path& raw, int width, int height, const std::string& filter,
                             int threads, int loops);

// The built zenfir executable beside the benchmark (or in ZENFIR_TEST_BIN).
std::filesystem::path zenfir_program();

// A settings folder for the program: its output settings from `session` (zenfir.sav) and
// a largest picture of 1920 x 1088 (zenfir.ini), everything else as a user has it. False
// when a file cannot be written.
bool write_program_settings(const std::filesystem::path& home, const EditSessionImage& session);

}  // namespace zenfir::bench
