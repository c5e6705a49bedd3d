#pragma once

// Child processes and a scratch folder for the benchmarks that time whole programs (ours
// and the ffmpeg tool) against each other.

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace zenfir::bench
