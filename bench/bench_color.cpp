// Each conversion at 1280x720 and 1920x1080, per variant, on one thread and on all threads:
// GB/s of bytes read plus written (mean and best pass), and the best pass as a fraction of
// memcpy's best pass moving the same bytes (half read, half written) in the same rounds
// ("of_memcpy"), and as a fraction of the best copy of one YC48 frame of that size (rows of
// width + 8 pixels), also in the same rounds ("of_frame_memcpy"): the first compares a
// conversion with moving exactly its own bytes, which for the smaller conversions stay in
// the last-level cache; the second with the machine's copy speed for a frame. Memcpy/yc48_frame
// reports that frame copy on its own, read plus written bytes per second.
// ColorCold/... converts frames that are in no cache (a ring of them four times the size of
// the last-level cache) against memcpy through a ring of the same size: both bound by the
// memory itself, as when each frame of a long source is converted once.
// ColorRow/... converts one 1920-pixel row again and again, so that input and output stay in
// the first-level cache: the kernel's own speed, without the memory system (pixels per ns).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support_pixel.h"
#include "color/color_convert.h"

namespace zenfir::bench {
namespace {

enum class Conversion { rgb_to_yc48, yc48_to_rgb, yuy2_to_yc48_601, yuy2_to_yc48_709, yc48_to_yuy2_601, yc48_to_yuy2_709,
                        yc48_file_709_read, yc48_file_709_write, rgb_to_yuy2, yuy2_to_rgb };

const char* const kNames[] = {"rgb24_to_yc48",     "yc48_to_rgb24",      "yuy2_to_yc48_bt601",   "yuy2_to_yc48_bt709",
                              "yc48_to_yuy2_bt601", "yc48_to_yuy2_bt709", "yc48_file_bt709_read", "yc48_file_bt709_write",
                              "rgb24_to_yuy2",      "yuy2_to_rgb24"};

bool uses_yuy2_image(Conversion c) { return c == Conversion::rgb_to_yuy2 || c == Conversion::yuy2_to_rgb; }

// The buffers of one conversion of a w x h frame: the external frame (24-bit RGB, YUY2 or
// YC48-file rows) and either a YC48 image (rows of width + 8 pixels) or a YUY2 image.
struct Frame {
  Frame(Conversion c, int w, int h)
      : width(w),
        height(h),
        line(static_cast<std::ptrdiff_t>(w + 8) * 6),
        yc(uses_yuy2_image(c) ? 0 : static_cast<std::size_t>(line) * h, 0),
        ext(yc48_file_row_bytes(w) * h, 100),
        yuy2(uses_yuy2_image(c) ? static_cast<std::size_t>(w + 8) * 2 * h : 0, 100) {
    for (std::size_t i = 0; i < yc.size(); ++i) yc[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < ext.size(); ++i) ext[i] = static_cast<std::uint8_t>(i * 13);
  }
  int width, height;
  std::ptrdiff_t line;
  std::vector<std::uint8_t> yc, ext, yuy2;
};

// Bytes read plus written per pixel.
double bytes_per_pixel(Conversion c) {
  switch (c) {
    case Conversion::rgb_to_yc48:
    case Conversion::yc48_to_rgb: return 9;
    case Conversion::yc48_file_709_read:
    case Conversion::yc48_file_709_write: return 12;
    case Conversion::rgb_to_yuy2:
    case Conversion::yuy2_to_rgb: return 5;
    default: return 8;
  }
}

void convert(Conversion c, Frame& f, const ColorContext& ctx) {
  const int w = f.width, h = f.height;
  Yc48Image image{reinterpret_cast<YC48_PIXEL*>(f.yc.data()), f.line, w, h};
  switch (c) {
    case Conversion::rgb_to_yc48: rgb_to_yc48({f.ext.data(), w, h, 24, {}}, image, ctx); break;
    case Conversion::yc48_to_rgb: yc48_to_rgb24(image, f.ext.data(), ctx); break;
    case Conversion::yuy2_to_yc48_601: yuy2_to_yc48(f.ext.data(), image, YuvForm::bt601, ctx); break;
    case Conversion::yuy2_to_yc48_709: yuy2_to_yc48(f.ext.data(), image, YuvForm::bt709, ctx); break;
    case Conversion::yc48_to_yuy2_601: yc48_to_yuy2(image, f.ext.data(), YuvForm::bt601, ctx); break;
    case Conversion::yc48_to_yuy2_709: yc48_to_yuy2(image, f.ext.data(), YuvForm::bt709, ctx); break;
    case Conversion::yc48_file_709_read: yc48_file_to_yc48(f.ext.data(), image, YuvForm::bt709, ctx); break;
    case Conversion::yc48_file_709_write: yc48_to_yc48_file(image, f.ext.data(), YuvForm::bt709, ctx); break;
    case Conversion::rgb_to_yuy2: rgb_to_yuy2_image({f.ext.data(), w, h, 24, {}}, {f.yuy2.data(), (w + 8) * 2, w, h}, ctx); break;
    case Conversion::yuy2_to_rgb: yuy2_image_to_rgb24({f.yuy2.data(), (w + 8) * 2, w, h}, f.ext.data(), ctx); break;
  }
  benchmark::ClobberMemory();
}

void BM_Convert(benchmark::State& state, Conversion c, int w, int h, int variant_index, int threads) {
  const ColorKernels& k = variant(variant_index);
  WorkerPool& pool = pool_of(threads);
  const ColorContext ctx{&k, &pool, false};
  Frame frame(c, w, h);
  const double pixels = static_cast<double>(w) * h;
  convert(c, frame, ctx);  // faults the pages in
  const double bytes = pixels * bytes_per_pixel(c);
  // memcpy moving the same bytes (half read, half written) on the same number of threads.
  const auto half = static_cast<std::size_t>(bytes / 2);
  std::vector<std::uint8_t> from(half, 1), to(half, 2);
  pool_memcpy(to.data(), from.data(), half, pool);
  const std::size_t frame_bytes = static_cast<std::size_t>(frame.line) * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> frame_from(frame_bytes, 1), frame_to(frame_bytes, 2);
  pool_memcpy(frame_to.data(), frame_from.data(), frame_bytes, pool);
  // Rounds of a few conversions and then as many copies, each pass timed on its own: the
  // best pass of either side is what it does when nothing else disturbs it, and the two are
  // taken from the same stretch of the run. (A mean over one long stretch of each moved by
  // half when the machine's load changed between the two.)
  constexpr int kPasses = 6;
  using Clock = std::chrono::steady_clock;
  double best_convert = 1e9, best_copy = 1e9, best_frame_copy = 1e9, total = 0;
  long passes = 0;
  for (auto _ : state) {
    double round = 0;
    for (int i = 0; i < kPasses; ++i) {
      const auto t0 = Clock::now();
      convert(c, frame, ctx);
      const double t = std::chrono::duration<double>(Clock::now() - t0).count();
      best_convert = std::min(best_convert, t);
      round += t;
    }
    auto copies = [&](std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& out_of, std::size_t bytes,
                      double& best) {
      for (int i = 0; i < kPasses; ++i) {
        const auto t0 = Clock::now();
        pool_memcpy(into.data(), out_of.data(), bytes, pool);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
      }
    };
    copies(to, from, half, best_copy);
    copies(frame_to, frame_from, frame_bytes, best_frame_copy);
    state.SetIterationTime(round / kPasses);
    total += round;
    passes += kPasses;
  }
  const double rate = bytes * static_cast<double>(passes) / total;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * static_cast<double>(passes)));
  state.counters["GB/s"] = rate / 1e9;
  state.counters["best_GB/s"] = bytes / best_convert / 1e9;
  state.counters["memcpy_GB/s"] = 2.0 * static_cast<double>(half) / best_copy / 1e9;
  state.counters["of_memcpy"] = best_copy / best_convert;
  const double frame_copy_rate = 2.0 * static_cast<double>(frame_bytes) / best_frame_copy;
  state.counters["frame_memcpy_GB/s"] = frame_copy_rate / 1e9;
  state.counters["of_frame_memcpy"] = bytes / best_convert / frame_copy_rate;
  state.SetLabel(std::string(kernel_level_name(k.level)) + " threads=" + std::to_string(pool.thread_count()));
}

// Frames that are not in any cache, as when each frame of a long source is converted once:
// every pass converts the next frame of a ring whose buffers together are several times the
// last-level cache, and memcpy moves the same bytes through a ring of the same size. Both
// are then bound by the memory itself; "of_memcpy" compares the best full turns of the two
// rings, taken in the same rounds.
void BM_ConvertCold(benchmark::State& state, Conversion c, int w, int h, int variant_index, int threads) {
  const ColorKernels& k = variant(variant_index);
  WorkerPool& pool = pool_of(threads);
  const ColorContext ctx{&k, &pool, false};
  constexpr double kRingBytes = 128.0 * (1 << 20);  // four times the L3 of the machines we measure on
  const double bytes = static_cast<double>(w) * h * bytes_per_pixel(c);
  const int count = std::max(2, static_cast<int>(kRingBytes / bytes + 0.5));
  std::vector<Frame> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) frames.emplace_back(c, w, h);
  for (Frame& f : frames) convert(c, f, ctx);
  const auto half = static_cast<std::size_t>(bytes / 2);
  std::vector<std::uint8_t> from(half * static_cast<std::size_t>(count), 1), to(from.size(), 2);
  using Clock = std::chrono::steady_clock;
  double best_convert = 1e9, best_copy = 1e9;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (Frame& f : frames) convert(c, f, ctx);
    const auto t1 = Clock::now();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      pool_memcpy(to.data() + i * half, from.data() + i * half, half, pool);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    const double t = std::chrono::duration<double>(t1 - t0).count() / count;
    best_convert = std::min(best_convert, t);
    best_copy = std::min(best_copy, std::chrono::duration<double>(t2 - t1).count() / count);
    state.SetIterationTime(t);
  }
  state.counters["best_GB/s"] = bytes / best_convert / 1e9;
  state.counters["memcpy_GB/s"] = 2.0 * static_cast<double>(half) / best_copy / 1e9;
  state.counters["of_memcpy"] = best_copy / best_convert;
  state.SetLabel(std::string(kernel_level_name(k.level)) + " threads=" + std::to_string(pool.thread_count()) + " " +
                 std::to_string(count) + " frames");
}

void BM_MemcpyFrame(benchmark::State& state, int w, int h, int threads) {
  WorkerPool& pool = pool_of(threads);
  const std::size_t bytes = static_cast<std::size_t>(w + 8) * 6 * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    pool_memcpy(b.data(), a.data(), bytes, pool);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * bytes) * state.iterations());
  state.counters["GB/s"] = benchmark::Counter(2.0 * static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e9,
                                              benchmark::Counter::kIsRate);
  state.SetLabel("threads=" + std::to_string(pool.thread_count()));
}

void BM_ConvertRow(benchmark::State& state, Conversion c, int variant_index) {
  const ColorKernels& k = variant(variant_index);
  constexpr int w = 1920;
  std::vector<std::uint8_t> a(6 * w + 64), b(6 * w + 64);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7);
  auto* yc_in = reinterpret_cast<const std::int16_t*>(a.data());
  auto* yc_out = reinterpret_cast<std::int16_t*>(b.data());
  for (auto _ : state) {
    switch (c) {
      case Conversion::rgb_to_yc48: k.rgb24_to_yc48(a.data(), yc_out, w); break;
      case Conversion::yc48_to_rgb: k.yc48_to_rgb24(yc_in, b.data(), w); break;
      case Conversion::yuy2_to_yc48_601: k.yuy2_to_yc48_bt601(a.data(), yc_out, w); break;
      case Conversion::yuy2_to_yc48_709: k.yuy2_to_yc48_bt709(a.data(), yc_out, w); break;
      case Conversion::yc48_to_yuy2_601: k.yc48_to_yuy2_bt601(yc_in, b.data(), w, false); break;
      case Conversion::yc48_to_yuy2_709: k.yc48_to_yuy2_bt709(yc_in, b.data(), w, false); break;
      case Conversion::yc48_file_709_read: k.yc48_file_bt709_read(yc_in, yc_out, w); break;
      case Conversion::yc48_file_709_write: k.yc48_file_bt709_write(yc_in, yc_out, w); break;
      case Conversion::rgb_to_yuy2: k.rgb24_to_yuy2(a.data(), b.data(), w); break;
      case Conversion::yuy2_to_rgb: k.yuy2_to_rgb24(a.data(), b.data(), w); break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixel/ns"] =
      benchmark::Counter(static_cast<double>(w) * static_cast<double>(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
  state.SetLabel(kernel_level_name(k.level));
}

// "<group>/<conversion>/<w>x<h>/<variant>/threads:<t>"
std::string convert_name(const char* group, int conversion, int w, int h, int variant_index, int threads) {
  return std::string(group) + "/" + kNames[conversion] + "/" + std::to_string(w) + "x" + std::to_string(h) + "/" +
         kernel_level_name(variant(variant_index).level) + "/threads:" + std::to_string(threads);
}

int register_all() {
  const int threads_all = all_threads();
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    for (int t : {1, threads_all}) {
      const std::string name =
          "Memcpy/yc48_frame/" + std::to_string(w) + "x" + std::to_string(h) + "/threads:" + std::to_string(t);
      benchmark::RegisterBenchmark(name.c_str(), BM_MemcpyFrame, w, h, t)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.1)
          ->UseRealTime();
    }
  }
  for (int ci = 0; ci < 10; ++ci) {
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
      for (int v = 0; v < variant_count(); ++v) {
        for (int t : {1, threads_all}) {
          benchmark::RegisterBenchmark(convert_name("Color", ci, w, h, v, t).c_str(), BM_Convert, static_cast<Conversion>(ci), w, h, v, t)
              ->Unit(benchmark::kMillisecond)
              ->MinTime(0.1)
              ->UseManualTime();
        }
      }
    }
  }
  // Cold frames: the fastest variant only, on one thread and on all.
  for (int ci = 0; ci < 10; ++ci) {
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
      const int v = variant_count() - 1;
      for (int t : {1, threads_all}) {
        benchmark::RegisterBenchmark(convert_name("ColorCold", ci, w, h, v, t).c_str(), BM_ConvertCold, static_cast<Conversion>(ci), w, h, v, t)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(8)
            ->UseManualTime();
      }
    }
  }
  for (int ci = 0; ci < 10; ++ci) {
    for (int v = 0; v < variant_count(); ++v) {
      const std::string name = std::string("ColorRow/") + kNames[ci] + "/1920/" + kernel_level_name(variant(v).level);
      benchmark::RegisterBenchmark(name.c_str(), BM_ConvertRow, static_cast<Conversion>(ci), v)->Unit(benchmark::kNanosecond);
    }
  }
  return 0;
}

[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace zenfir::bench
