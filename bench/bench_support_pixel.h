#pragma once

// Shared by the pixel benchmarks: the memcpy bandwidth of this run (the yardstick of the
// conversions), pools of a given size and the variants this processor runs.
//
// The yardstick compares like with like: a conversion that reads I bytes and writes O bytes
// per frame moves I + O bytes, over a footprint of I + O bytes. memcpy of (I + O) / 2 bytes
// reads and writes the same total over the same footprint, so it sees the same cache level
// (at 1080p neither fits in L1 or L2). Both are timed the same way: the mean of a loop that
// runs for a minimum time after one untimed round, on the same number of threads.
//
//   of_memcpy = ((I + O) / t_conversion) / (2 * ((I + O) / 2) / t_memcpy)

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "color/color_kernels.h"
#include "filter/worker_pool.h"
#include "platform/cpu.h"

namespace zenfir::bench {

inline int all_threads() { return resolve_worker_count(0, processor_count()); }

// A started pool per thread count, kept for the whole run.
inline WorkerPool& pool_of(int threads) {
  static std::map<int, std::unique_ptr<WorkerPool>> pools;
  auto& p = pools[threads];
  if (!p) {
    p = std::make_unique<WorkerPool>();
    p->start({.threads = threads});
  }
  return *p;
}

inline const ColorKernels& variant(int index) {
  switch (index) {
    case 0: return plain_color_kernels();
    case 1: return sse2_color_kernels();
    default: return avx2_color_kernels();
  }
}
inline int variant_count() { return cpu_features().avx2 ? 3 : 2; }

// Copies `bytes` from a to b on the pool, split into one band per thread.
inline void pool_memcpy(std::uint8_t* b, const std::uint8_t* a, std::size_t bytes, WorkerPool& pool) {
  pool.dispatch_if(pool.thread_count() > 1, [&](int i, int n) {
    const std::size_t from = bytes * static_cast<std::size_t>(i) / static_cast<std::size_t>(n);
    const std::size_t to = bytes * static_cast<std::size_t>(i + 1) / static_cast<std::size_t>(n);
    std::memcpy(b + from, a + from, to - from);
  });
}

// Bytes read plus bytes written per second by memcpy of `bytes`, on 1 or on all threads,
// measured afresh each time (the mean over at least `min_seconds`, after one untimed round
// that faults the pages in) so that it sees the same machine load as the benchmark next to it.
inline double memcpy_bandwidth(std::size_t bytes, int threads, double min_seconds = 0.1) {
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  WorkerPool& pool = pool_of(threads);
  pool_memcpy(b.data(), a.data(), bytes, pool);
  const auto t0 = std::chrono::steady_clock::now();
  double seconds = 0;
  long rounds = 0;
  do {
    pool_memcpy(b.data(), a.data(), bytes, pool);
    ++rounds;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (seconds < min_seconds || rounds < 10);
  return 2.0 * static_cast<double>(bytes) * static_cast<double>(rounds) / seconds;
}

}  // namespace zenfir::bench
