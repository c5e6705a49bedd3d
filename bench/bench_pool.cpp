// The worker pool: dispatch cost, and scaling on the resize engine (bound by memory on a large
// frame, by computation on one that stays in cache) and on a memory-bound conversion.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support_pixel.h"
#include "color/color_convert.h"
#include "filters/resize_engine.h"

namespace zenfir::bench {
namespace {

void BM_EmptyDispatch(benchmark::State& state, int threads) {
  WorkerPool& pool = pool_of(threads);
  for (auto _ : state) pool.dispatch([](int, int) {});
  state.SetLabel("threads=" + std::to_string(pool.thread_count()));
}

// Scaling: every iteration runs the job a few times on one thread and then as often on the
// pool, and the speed-up is the ratio of the two sums. Measured side by side like this, a
// change of the machine's load during the run slows both alike instead of distorting the
// ratio; running each side several times in a row lets the workers, asleep after the one-
// thread runs, wake once per block rather than once per job. The time reported is that of a
// whole round (both sides); the pool's own time per job is the counter pool_ms. Each side writes buffers of its own (job(pool, 0) and job(pool, 1)), so
// that neither finds its output in the other side's caches.
template <class Job>
void run_scaling(benchmark::State& state, int threads, Job&& job) {
  constexpr int kBlock = 8;
  WorkerPool& single = pool_of(1);
  WorkerPool& pool = pool_of(threads);
  job(single, 0);
  job(pool, 1);
  double one = 0, many = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlock; ++i) job(single, 0);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlock; ++i) job(pool, 1);
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    one += std::chrono::duration<double>(t1 - t0).count();
    const double s = std::chrono::duration<double>(t2 - t1).count();
    many += s;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  const double speedup = many > 0 ? one / many : 0;
  state.counters["pool_ms"] = 1e3 * many / (static_cast<double>(state.iterations()) * kBlock);
  state.counters["speedup"] = speedup;
  state.counters["per_thread"] = speedup / pool.thread_count();
  state.SetLabel("threads=" + std::to_string(pool.thread_count()));
}

// The same ratio with the workers kept busy: each side runs a long series of jobs back to back
// after untimed ones, as a render or save does frame after frame. On a machine whose idle
// processors are put to sleep (a virtual machine, power saving) the side-by-side rounds above
// also measure how long the workers take to come back up to speed; this one does not.
template <class Job>
void run_scaling_steady(benchmark::State& state, int threads, Job&& job) {
  constexpr int kWarm = 16, kSeries = 64;
  WorkerPool& single = pool_of(1);
  WorkerPool& pool = pool_of(threads);
  double one = 0, many = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWarm; ++i) job(single, 0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSeries; ++i) job(single, 0);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kWarm; ++i) job(pool, 1);
    const auto t2 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSeries; ++i) job(pool, 1);
    benchmark::ClobberMemory();
    const auto t3 = std::chrono::steady_clock::now();
    one += std::chrono::duration<double>(t1 - t0).count();
    many += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
  }
  const double speedup = many > 0 ? one / many : 0;
  state.counters["pool_ms"] = 1e3 * many / (static_cast<double>(state.iterations()) * kSeries);
  state.counters["speedup"] = speedup;
  state.counters["per_thread"] = speedup / pool.thread_count();
  state.SetLabel("threads=" + std::to_string(pool.thread_count()) + " steady");
}

// The resize engine doubling and then fractionally enlarging a frame by 2.5 both ways, the
// best SIMD variant. At 480x270 -> 1200x720 every iteration writes a 5 MB frame, which on a
// machine whose memory bandwidth one or two cores already fill is bound by memory; at
// 320x180 -> 800x480 the frames stay in the shared cache and every band's intermediate rows
// in its core's own cache, so that the job is bound by computation and shows the pool itself.
// 1920x1080 -> 1280x720, the usual downscale, reads each source pixel a few times and writes
// a small frame: bound by computation at any size.
void BM_ScalingResize(benchmark::State& state, int sw, int sh, int W, int H, int threads, bool steady) {
  const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(std::max(W, sw) + 8) * 6;
  std::vector<std::uint8_t> a[2], b[2];
  for (int set = 0; set < 2; ++set) {
    a[set].resize(static_cast<std::size_t>(line) * (std::max(H, sh) + 8) + 16);
    b[set].resize(a[set].size());
    for (std::size_t i = 0; i < a[set].size(); ++i) a[set][i] = static_cast<std::uint8_t>(i * 7) & 0x0F;
  }
  auto origin = [&](std::vector<std::uint8_t>& v) { return reinterpret_cast<YC48_PIXEL*>(v.data() + 4 * line + 32); };
  const ColorKernels& k = avx2_color_kernels();
  auto job = [&](WorkerPool& pool, int set) {
    benchmark::DoNotOptimize(resize_yc48({origin(a[set]), origin(b[set]), line, W, H, 0, 0, sw, sh}, {&k, &pool}));
  };
  if (steady) {
    run_scaling_steady(state, threads, job);
  } else {
    run_scaling(state, threads, job);
  }
}

// Memory-bound: YC48 -> RGB 24 at 1920x1080.
void BM_ScalingYc48ToRgb(benchmark::State& state, int threads) {
  const int w = 1920, h = 1080;
  const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(w + 8) * 6;
  std::vector<std::uint8_t> yc[2], rgb[2];
  for (int set = 0; set < 2; ++set) {
    yc[set].assign(static_cast<std::size_t>(line) * h, 3);
    rgb[set].resize(rgb_row_bytes(w, 24) * h);
  }
  const ColorKernels& k = avx2_color_kernels();
  run_scaling(state, threads, [&](WorkerPool& pool, int set) {
    const ConstYc48Image image(reinterpret_cast<const YC48_PIXEL*>(yc[set].data()), line, w, h);
    yc48_to_rgb24(image, rgb[set].data(), {&k, &pool});
  });
}

int register_all() {
  std::vector<int> counts = {1, 2, 4, 8};
  if (all_threads() > 8) counts.push_back(all_threads());
  for (int t : counts) {
    benchmark::RegisterBenchmark(("Pool/empty_dispatch/threads:" + std::to_string(t)).c_str(), BM_EmptyDispatch, t)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  struct Sizes {
    int sw, sh, W, H;
  };
  for (auto [sw, sh, W, H] : {Sizes{480, 270, 1200, 720}, Sizes{320, 180, 800, 480}, Sizes{1920, 1080, 1280, 720}}) {
    for (int t : counts) {
      const std::string name = "Pool/scaling/resize_" + std::to_string(sw) + "x" + std::to_string(sh) + "->" +
                               std::to_string(W) + "x" + std::to_string(H) + "/threads:" + std::to_string(t);
      benchmark::RegisterBenchmark(name.c_str(), BM_ScalingResize, sw, sh, W, H, t, false)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
      benchmark::RegisterBenchmark((name + "/steady").c_str(), BM_ScalingResize, sw, sh, W, H, t, true)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime();
    }
  }
  for (int t : counts) {
    benchmark::RegisterBenchmark(("Pool/scaling/yc48_to_rgb24_1920x1080/threads:" + std::to_string(t)).c_str(),
                                 BM_ScalingYc48ToRgb, t)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  }
  return 0;
}

[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace zenfir::bench
