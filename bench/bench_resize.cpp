// The resize engine, 1920x1080 -> 1280x720 (one fractional step each way), per variant on one
// thread and on all threads, against libswscale's bicubic on 48-bit RGB with one thread.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

#include "bench_support_pixel.h"
#include "filters/resize_engine.h"

namespace zenfir::bench {
namespace {

// Times one 1920x1080 to 1280x720 resize in two ways that report the same output-pixel rate, so
// the figures can be compared. Registration runs while statics are initialised and creates one
// libswscale benchmark, then one engine benchmark per kernel variant and thread count. Each engine
// run builds its own frames and restores the source before every resize, while the pool comes from
// a cache shared by the whole run.
constexpr int kSrcW = 1920, kSrcH = 1080, kDstW = 1280, kDstH = 720;

struct ResizeFrames {
  ResizeFrames()
      : line(static_cast<std::ptrdiff_t>(kSrcW + 8) * 6),
        a(static_cast<std::size_t>(line) * (kSrcH + 8) + 16),
        b(a.size()),
        pristine(a.size()) {
    // Keeps bits 24 to 27 of the product, so each byte is 0 to 15 and a 16-bit component is at
    // most 0x0F0F = 3855. For i = 1 the product is 0x9E3779B1, which gives 14.
    for (std::size_t i = 0; i < pristine.size(); ++i) pristine[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24) & 0x0F;
  }
  // Skips four rows and 32 bytes. The 1088 allocated rows thus leave four spare above and four
  // below a 1080-row picture, and a full row ends 16 bytes before the next begins.
  YC48_PIXEL* origin(std::vector<std::uint8_t>& v) { return reinterpret_cast<YC48_PIXEL*>(v.data() + 4 * line + 32); }
  // Must stay declared before the vectors, since their sizes are computed from it during
  // construction: (1920 + 8) * 6 = 11568 bytes a row.
  std::ptrdiff_t line;
  std::vector<std::uint8_t> a, b, pristine;
};

void run_engine(benchmark::State& state, const ColorKernels& k, WorkerPool& pool) {
  ResizeFrames f;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.a.data(), f.pristine.data(), f.a.size());  // the engine destroys its source
    state.ResumeTiming();
    benchmark::DoNotOptimize(resize_yc48({f.origin(f.a), f.origin(f.b), f.line, kDstW, kDstH, 0, 0, kSrcW, kSrcH}, {&k, &pool}));
    benchmark::ClobberMemory();
  }
  // Counts output pixels, 0.9216 million per iteration, so 100 iterations in one second show as
  // 92.16.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kDstW) * kDstH * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_ResizeEngine(benchmark::State& state, int variant_index, int threads) {
  WorkerPool& pool = pool_of(threads);
  run_engine(state, variant(variant_index), pool);
  state.SetLabel(std::string(kernel_level_name(variant(variant_index).level)) + " threads=" + std::to_string(pool.thread_count()));
}

void BM_SwscaleBicubic(benchmark::State& state) {
  SwsContext* ctx = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_RGB48LE, kDstW, kDstH, AV_PIX_FMT_RGB48LE, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  if (ctx == nullptr) {
    state.SkipWithError("swscale context");
    return;
  }
  std::vector<std::uint8_t> src(static_cast<std::size_t>(kSrcW) * 6 * kSrcH), dst(static_cast<std::size_t>(kDstW) * 6 * kDstH);
  // Filled once, because sws_scale only reads its source.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 31);
  const std::uint8_t* src_planes[4] = {src.data(), nullptr, nullptr, nullptr};
  std::uint8_t* dst_planes[4] = {dst.data(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {kSrcW * 6, 0, 0, 0}, dst_stride[4] = {kDstW * 6, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(ctx, src_planes, src_stride, 0, kSrcH, dst_planes, dst_stride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kDstW) * kDstH * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
  state.SetLabel("libswscale SWS_BICUBIC rgb48le, 1 thread");
}

int register_all() {
  benchmark::RegisterBenchmark("Resize/swscale_bicubic/1920x1080->1280x720/threads:1", BM_SwscaleBicubic)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The bound matters: variant() returns the AVX2 kernels for any index above 1, and
  // variant_count() admits index 2 only where the processor has AVX2.
  for (int v = 0; v < variant_count(); ++v) {
    for (int t : {1, all_threads()}) {
      const std::string name = std::string("Resize/engine/1920x1080->1280x720/") + kernel_level_name(variant(v).level) +
                               "/threads:" + std::to_string(t);
      // Real time is needed because the default, the main thread's CPU time, would miss work done
      // on the pool's threads.
      benchmark::RegisterBenchmark(name.c_str(), BM_ResizeEngine, v, t)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  return 0;
}

[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace zenfir::bench
