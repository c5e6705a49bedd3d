// Every deinterlace mode at 720x480 and 1920x1080, with the program's fastest kernels, on one
// thread and on all threads; beside them ffmpeg's yadif and fieldmatch on the same frames
// (as yuv444p16le) through the ffmpeg program, timed per frame with the program's start-up
// and file reading taken off (the same run with the null filter).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_support_pixel.h"
#include "filters/deinterlace_frame.h"

namespace zenfir::bench {
namespace {

namespace di = deinterlace;

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{720, 480}, {1920, 1080}};

// Two moving, interlaced YC48 pictures with frame-buffer margins.
struct FieldFrames {
  // g is painted three moments after p, so the two pictures differ by 21 columns of luma motion (3
  // * 7). shape has to be filled in first, because both origin() and paint() read it.
  explicit FieldFrames(Size s) {
    shape.width = s.w;
    shape.height = s.h;
    shape.pixel_size = 6;
    // Four spare pixels at either side of a row, 6 bytes a pixel: a width of 720 gives 728 * 6 =
    // 4368 bytes.
    shape.stride = static_cast<std::ptrdiff_t>(s.w + 8) * 6;
    // Eight extra rows give four above and four below the picture; the 16 extra bytes take up the
    // 8-byte shift in origin() and leave 8 at the end.
    for (auto* v : {&g, &p, &out, &work}) v->assign(static_cast<std::size_t>(shape.stride) * (s.h + 8) + 16, 0);
    paint(g, 3);
    paint(p, 0);
  }
  void paint(std::vector<std::uint8_t>& v, int t) {
    for (int y = 0; y < shape.height; ++y) {
      auto* row = reinterpret_cast<std::int16_t*>(di::line(origin(v), shape, y));
      const int when = t + (y & 1);  // the second field is a moment later
      for (int x = 0; x < shape.width; ++x) {
        // The ramp repeats after 64 columns and slides 7 columns per moment. Its peak is 63 * 64 +
        // 4 * 20 = 4112, a little over the nominal 4096.
        row[3 * x] = static_cast<std::int16_t>(((x + 7 * when) % 64) * 64 + (y % 5) * 20);
        // Both colour values stay within -1024..1016. This one ignores the moment and stands
        // still, while the next one changes with it.
        row[3 * x + 1] = static_cast<std::int16_t>(((x * 3 + y) % 256) * 8 - 1024);
        row[3 * x + 2] = static_cast<std::int16_t>(((y * 5 + when) % 256) * 8 - 1024);
      }
    }
  }
  // Skips four rows, four pixels (24 bytes) and 8 bytes more: 4 * 4368 + 32 = 17504 at a width of
  // 720.
  void* origin(std::vector<std::uint8_t>& v) { return v.data() + 4 * shape.stride + 4 * 6 + 8; }
  di::FrameShape shape;
  std::vector<std::uint8_t> g, p, out, work;
};

enum class Mode { none, odd_adaptive, even_adaptive, doubled, automatic, auto24_measure, auto24_stripes };
// The text becomes part of the benchmark's name. "double" and "auto" are C++ keywords, so their
// enumerators have to be spelled differently.
const char* mode_name(Mode m) {
  switch (m) {
    case Mode::none: return "none";
    case Mode::odd_adaptive: return "odd_adaptive";
    case Mode::even_adaptive: return "even_adaptive";
    case Mode::doubled: return "double";
    case Mode::automatic: return "auto";
    case Mode::auto24_measure: return "auto24_measure";
    case Mode::auto24_stripes: return "auto24_stripes";
  }
  return "";
}

// The frames and the pool are set up before the loop, so painting is not timed. The switch inside
// the loop costs next to nothing beside a whole frame.
void BM_Mode(benchmark::State& state, Mode mode, Size size, int threads) {
  FieldFrames f(size);
  WorkerPool& pool = pool_of(threads);
  const di::Engine engine{&di::deinterlace_kernels_for(variant(variant_count() - 1).level), &pool};
  void* g = f.origin(f.g);
  void* p = f.origin(f.p);
  void* out = f.origin(f.out);
  di::MeasureSettings settings;
  for (auto _ : state) {
    switch (mode) {
      case Mode::none: di::copy_frame(out, g, f.shape); break;
      case Mode::odd_adaptive: di::single_field(out, g, f.shape, true, true, true, engine); break;
      case Mode::even_adaptive: di::single_field(out, g, f.shape, false, true, true, engine); break;
      case Mode::doubled: di::double_fields(out, f.origin(f.work), g, f.shape, engine); break;
      case Mode::automatic: di::automatic(out, g, p, f.shape, true, engine); break;
      // The result is not used otherwise, so the compiler has to be told to keep it.
      case Mode::auto24_measure: benchmark::DoNotOptimize(di::measure(g, p, f.shape, settings, engine)); break;
      case Mode::auto24_stripes: di::stripe_blend(out, g, p, f.shape, true, engine); break;
    }
    // Makes the compiler treat the pixels written as read, so that it cannot drop the stores.
    benchmark::ClobberMemory();
  }
  // One iteration handles one frame, so the rate of iterations is the frame rate.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(kernel_level_name(engine.kernels->level)) + " threads=" + std::to_string(pool.thread_count()));
}

// The same frames for ffmpeg: YC48 to 16-bit planes (luma 0..4096 and colour ±2048 scaled by 16).
std::filesystem::path raw_frames(Size s, int frames) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("zenfir_bench_deinterlace_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".yuv");
  if (std::filesystem::exists(path)) return path;
  FieldFrames f(s);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint16_t> plane(static_cast<std::size_t>(s.w) * s.h);
  for (int n = 0; n < frames; ++n) {
    // The odd lines of frame n show the same moment as the even lines of frame n + 1.
    f.paint(f.g, n);
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < s.h; ++y) {
        const auto* row = reinterpret_cast<const std::int16_t*>(di::line(f.origin(f.g), f.shape, y));
        for (int x = 0; x < s.w; ++x) {
          // Colour is signed, so 2048 is added before scaling: -1024 becomes 1024 * 16 = 16384.
          const int v = (row[3 * x + c] + (c ? 2048 : 0)) * 16;
          // Needed for the brightest luma: 4112 * 16 = 65792 would wrap round to 256 in 16 bits.
          plane[static_cast<std::size_t>(y) * s.w + x] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
      }
      out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size() * 2));
    }
  }
  return path;
}

void BM_Ffmpeg(benchmark::State& state, std::string filter, Size size, int threads) {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    state.SkipWithError("no ffmpeg program");
    return;
  }
  constexpr int kFrames = 8;
  // The eight frames are looped to 32 frames at 1080p and 96 at 480p.
  const int loops = size.w > 1000 ? 4 : 12;
  const auto raw = raw_frames(size, kFrames);
  const int frames = kFrames * loops;
  for (auto _ : state) {
    const double with_filter = ffmpeg_filter_seconds(raw, size.w, size.h, filter, threads, loops);
    const double baseline = ffmpeg_filter_seconds(raw, size.w, size.h, "null", threads, loops);
    if (with_filter < 0 || baseline < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    // Noise can make the null run the slower one; the floor keeps the time above zero. Dividing by
    // frames makes one iteration stand for one frame, which the frames/s counter relies on.
    state.SetIterationTime(std::max(with_filter - baseline, 1e-9) / frames);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("ffmpeg " + filter + " yuv444p16le, per frame, " + (threads == 1 ? "1 thread" : "default threads"));
}

std::string size_text(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

int register_all() {
  for (Size s : kSizes) {
    for (int t : {1, all_threads()}) {
      for (Mode m : {Mode::none, Mode::odd_adaptive, Mode::even_adaptive, Mode::doubled, Mode::automatic,
                     Mode::auto24_measure, Mode::auto24_stripes}) {
        const std::string name =
            std::string("Deinterlace/") + mode_name(m) + "/" + size_text(s) + "/threads:" + std::to_string(t);
        // Wall time is needed because the work of the pool's threads would not show in the main
        // thread's CPU time.
        benchmark::RegisterBenchmark(name.c_str(), BM_Mode, m, s, t)->Unit(benchmark::kMillisecond)->UseRealTime();
      }
      for (const char* filter : {"yadif", "fieldmatch"}) {
        const std::string name = std::string("Deinterlace/ffmpeg_") + filter + "/" + size_text(s) + "/threads:" +
                                 (t == 1 ? "1" : "default");
        // The count is fixed because the reported time is that of one frame: left to itself, the
        // library would ask for many iterations, and each runs ffmpeg twice.
        benchmark::RegisterBenchmark(name.c_str(), BM_Ffmpeg, std::string(filter), s, t)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
      }
    }
  }
  return 0;
}

// Initialising this constant registers the benchmarks before main() starts to run them.
[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace zenfir::bench
