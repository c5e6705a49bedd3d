// A numbered series of 1080p PNG pictures read frame by frame through the "JPEG/PNG File
// Reader" against `ffmpeg -i img%04d.png -f null -` decoding the same files: the reader
// (which also converts every picture to a bottom-up BGRX bitmap) should be at least as
// fast (ratio at most 1).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/system_settings.h"
#include "input/image_series_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The file name tested in series_folder() holds this number too, so change both together.
constexpr int kPictures = 60;

// Makes the pictures once and reuses them in later runs; an empty path means that ffmpeg failed.
fs::path series_folder() {
  const fs::path folder = fs::temp_directory_path() / "zenfir-bench-png-series";
  // ffmpeg writes the pictures in order, so the last one stands for the whole series.
  if (fs::exists(folder / "img0060.png")) return folder;
  fs::create_directories(folder);
  // The noise changes from frame to frame, so the pictures differ and do not compress as flat
  // areas would.
  const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -vf noise=alls=8:allf=t "
                              "-frames:v " + std::to_string(kPictures) + " '" + (folder / "img%04d.png").string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return folder;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_PngSeriesAgainstFfmpeg(benchmark::State& state) {
  const fs::path folder = series_folder();
  if (folder.empty()) {
    state.SkipWithError("ffmpeg could not make the pictures");
    return;
  }
  zenfir::system_settings().width = 1920;
  zenfir::system_settings().height = 1088;
  const zenfir::BuiltinReader& reader = zenfir::still_image_file_reader();
  const std::string first = (folder / "img0001.png").string();
  const std::string ffmpeg = "ffmpeg -v error -i '" + (folder / "img%04d.png").string() + "' -f null -";
  // One BGRX picture, 4 bytes a pixel: 8294400 bytes. It is reused for all the frames, so
  // allocation stays out of the timing.
  std::vector<std::byte> frame(1920u * 1080u * 4u);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    void* handle = reader.table.func_open(first.c_str());
    INPUT_FILE_INFO info{};
    // The frame count must match, or the two sides would be timed on different numbers of
    // pictures.
    if (handle == nullptr || !reader.table.func_info_get(handle, &info) || info.frame_count != kPictures) {
      state.SkipWithError("the series did not open");
      return;
    }
    for (int i = 0; i < info.frame_count; ++i)
      if (reader.read_video_capped(handle, i, frame.data(), frame.size()) <= 0) state.SkipWithError("a frame failed");
    // Opening and closing count towards the reader's time, as starting and ending the process does
    // for ffmpeg.
    reader.table.func_close(handle);
    ours += seconds_since(start);
    start = Clock::now();
    if (std::system(ffmpeg.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    theirs += seconds_since(start);
  }
  state.counters["reader_fps"] = kPictures * static_cast<double>(state.iterations()) / ours;
  state.counters["ffmpeg_fps"] = kPictures * static_cast<double>(state.iterations()) / theirs;
  // A ratio of times, not of frame rates: 1.5 s against 2 s gives 0.75, and below 1 the reader is
  // faster.
  state.counters["reader_per_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
}
// The time the library reports covers both sides together; the counters separate them.
BENCHMARK(BM_PngSeriesAgainstFfmpeg)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
