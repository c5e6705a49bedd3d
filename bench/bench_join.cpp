// Joining three AVI files of about 300 MB each as a stream copy, against `cat` of the same
// files to the same disk: the join should run at the speed of copying the bytes (the
// ratio is the figure of merit, target at most 1.2). Both write beside the inputs; the
// page cache is primed by a first read of the inputs, and each run's output is removed
// (and flushed) before the next, so that neither side sees the other's writes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input/avi_reader.h"
#include "input/reader_table.h"
#include "output/avi_copy.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kInputBytes = 3ull * 300 * 1000 * 1000;

fs::path bench_folder() { return fs::temp_directory_path() / "zenfir-bench-join"; }

// Three 640x480 raw AVIs with PCM audio, ~296 MB each; empty when the disk lacks room for
// them and two outputs.
std::vector<std::string> inputs() {
  const fs::path folder = bench_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::vector<std::string> paths;
  for (int n = 1; n <= 3; ++n) paths.push_back((folder / ("part" + std::to_string(n) + ".avi")).string());
  bool present = true;
  for (const auto& p : paths) present = present && fs::exists(p, ec);
  const std::uintmax_t needed = (present ? 0 : kInputBytes) + 2 * kInputBytes + (256u << 20);
  const fs::space_info space = fs::space(folder, ec);
  if (ec || space.available < needed) {
    std::fprintf(stderr, "bench_join: %s has %ju MB free, %ju MB needed\n", folder.c_str(), space.available >> 20,
                 needed >> 20);
    return {};
  }
  if (present) return paths;
  for (const auto& p : paths) {
    const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=640x480:rate=30 -f lavfi -i "
                                "sine=sample_rate=48000 -frames:v 320 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le '" +
                                p + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  return paths;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void remove_and_flush(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  ::sync();
}

void BM_JoinAgainstCat(benchmark::State& state) {
  const std::vector<std::string> files = inputs();
  if (files.empty()) {
    state.SkipWithError("no room for the files on the temporary disk");
    return;
  }
  const fs::path joined = bench_folder() / "joined.avi";
  const fs::path copied = bench_folder() / "copied.avi";
  zenfir::ReaderTableConfig config;
  config.builtins = {&zenfir::avi_file_reader()};
  config.use_cache = false;
  zenfir::ReaderTable table;
  table.startup(std::move(config));
  zenfir::AviCopyContext context;
  context.table = &table;
  context.interleave = 30;
  context.abort_check = [] { return false; };
  context.messages.on_tell = [](const zenfir::UserMessage& m) { std::fprintf(stderr, "bench_join: %s\n", m.text.c_str()); };
  context.messages.on_ask = [](const zenfir::UserMessage&) { return zenfir::kIdOk; };
  const std::string cat = "cat '" + files[0] + "' '" + files[1] + "' '" + files[2] + "' > '" + copied.string() + "'";
  // Prime the page cache with the inputs.
  if (std::system(("cat '" + files[0] + "' '" + files[1] + "' '" + files[2] + "' > /dev/null").c_str()) != 0) {
    state.SkipWithError("cat failed");
    return;
  }
  // One unmeasured round: sync() also flushes whatever else the machine has written.
  remove_and_flush(joined);
  zenfir::avi_join_files(files, joined.string(), {}, context);
  remove_and_flush(joined);
  if (std::system(cat.c_str()) != 0) state.SkipWithError("cat failed");
  remove_and_flush(copied);
  double join_total = 0, cat_total = 0, join_best = 1e9, cat_best = 1e9;
  for (auto _ : state) {
    remove_and_flush(joined);
    auto start = Clock::now();
    const auto result = zenfir::avi_join_files(files, joined.string(), {}, context);
    ::sync();
    const double join_s = seconds_since(start);
    join_total += join_s;
    join_best = std::min(join_best, join_s);
    if (std::getenv("ZENFIR_BENCH_VERBOSE")) std::fprintf(stderr, "join %.3f s\n", join_s);
    if (result != zenfir::AviCopyResult::written) state.SkipWithError("the join failed");
    remove_and_flush(copied);
    start = Clock::now();
    if (std::system(cat.c_str()) != 0) state.SkipWithError("cat failed");
    ::sync();
    const double cat_s = seconds_since(start);
    cat_total += cat_s;
    cat_best = std::min(cat_best, cat_s);
    if (std::getenv("ZENFIR_BENCH_VERBOSE")) std::fprintf(stderr, "cat %.3f s\n", cat_s);
  }
  remove_and_flush(joined);
  remove_and_flush(copied);
  table.shutdown();
  state.counters["join_s"] = join_total / static_cast<double>(state.iterations());
  state.counters["cat_s"] = cat_total / static_cast<double>(state.iterations());
  state.counters["join_per_cat"] = cat_total > 0 ? join_total / cat_total : 0;
  // The disk is shared: the best runs are the steadier figure.
  state.counters["best_join_per_cat"] = cat_best > 0 ? join_best / cat_best : 0;
}
BENCHMARK(BM_JoinAgainstCat)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
