// The worker pool: dispatch cost, and scaling on a compute-bound job (the resize engine on a
// frame that stays in cache, many times per dispatch round) and on a memory-bound conversion.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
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

// Seconds per iteration of the one-thread run of each job, for the speed-up counters.
std::map<std::string, double>& one_thread_seconds() {
  static std::map<std::string, double> m;
  return m;
}

template <class Job>
void run_scaling(benchmark::State& state, const std::string& job_name, int threads, Job&& job) {
  WorkerPool& pool = pool_of(threads);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    job(pool);
    benchmark::ClobberMemory();
  }
  const double per_iteration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(state.iterations());
  if (threads == 1) one_thread_seconds()[job_name] = per_iteration;
  if (auto it = one_thread_seconds().find(job_name); it != one_thread_seconds().end()) {
    const double speedup = it->second / per_iteration;
    state.counters["speedup"] = speedup;
    state.counters["per_thread"] = speedup / pool.thread_count();
  }
  state.SetLabel("threads=" + std::to_string(pool.thread_count()));
}

// Compute-bound: the resize engine doubling and then fractionally enlarging a 480x270 frame to
// 1200x720 (every step a dispatch), the best SIMD variant.
void BM_ScalingResize(benchmark::State& state, int threads) {
  const int sw = 480, sh = 270, W = 1200, H = 720;
  const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(W + 8) * 6;
  std::vector<std::uint8_t> a(static_cast<std::size_t>(line) * (H + 8) + 16), b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7) & 0x0F;
  auto origin = [&](std::vector<std::uint8_t>& v) { return reinterpret_cast<YC48_PIXEL*>(v.data() + 4 * line + 32); };
  const ColorKernels& k = avx2_color_kernels();
  run_scaling(state, "resize", threads, [&](WorkerPool& pool) {
    benchmark::DoNotOptimize(resize_yc48({origin(a), origin(b), line, W, H, 0, 0, sw, sh}, {&k, &pool}));
  });
}

// Memory-bound: YC48 -> RGB 24 at 1920x1080.
void BM_ScalingYc48ToRgb(benchmark::State& state, int threads) {
  const int w = 1920, h = 1080;
  const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(w + 8) * 6;
  std::vector<std::uint8_t> yc(static_cast<std::size_t>(line) * h, 3), rgb(rgb_row_bytes(w, 24) * h);
  const ConstYc48Image image(reinterpret_cast<const YC48_PIXEL*>(yc.data()), line, w, h);
  const ColorKernels& k = avx2_color_kernels();
  run_scaling(state, "yc48_to_rgb24", threads, [&](WorkerPool& pool) { yc48_to_rgb24(image, rgb.data(), {&k, &pool}); });
}

int register_all() {
  std::vector<int> counts = {1, 2, 4, 8};
  if (all_threads() > 8) counts.push_back(all_threads());
  for (int t : counts) {
    benchmark::RegisterBenchmark(("Pool/empty_dispatch/threads:" + std::to_string(t)).c_str(), BM_EmptyDispatch, t)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  for (int t : counts) {
    benchmark::RegisterBenchmark(("Pool/scaling/resize_480x270->1200x720/threads:" + std::to_string(t)).c_str(),
                                 BM_ScalingResize, t)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (int t : counts) {
    benchmark::RegisterBenchmark(("Pool/scaling/yc48_to_rgb24_1920x1080/threads:" + std::to_string(t)).c_str(),
                                 BM_ScalingYc48ToRgb, t)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}

[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace zenfir::bench
