#pragma once

// Shared by the pixel benchmarks: the memcpy bandwidth of this run (the yardstick of the
// conversions), pools of a given size and the variants this processor runs.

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

// Bytes read plus bytes written per second by memcpy of `bytes`, on 1 or on all threads,
// measured afresh (best of 30) each time so that it sees the same machine load as the
// benchmark next to it.
inline double memcpy_bandwidth(std::size_t bytes, int threads) {
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
  WorkerPool& pool = pool_of(threads);
  double best = 1e30;
  for (int round = 0; round < 30; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    pool.dispatch_if(threads > 1, [&](int i, int n) {
      const std::size_t from = bytes * i / n, to = bytes * (i + 1) / n;
      std::memcpy(b.data() + from, a.data() + from, to - from);
    });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return 2.0 * static_cast<double>(bytes) / best;
}

}  // namespace zenfir::bench
