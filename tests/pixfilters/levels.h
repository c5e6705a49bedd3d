#pragma once

// Runs a frame function under every pixel-code level the processor has, on copies of one
// frame, so that whole frames (row bands, row ends, YUY2 widening) are compared, not rows.

#include <functional>
#include <vector>

#include "color/color_kernels.h"
#include "filter/worker_pool.h"
#include "platform/cpu.h"

namespace zenfir::test {

inline std::vector<const ColorKernels*> kernel_levels() {
  std::vector<const ColorKernels*> levels{&plain_color_kernels(), &sse2_color_kernels()};
  if (cpu_features().avx2) levels.push_back(&avx2_color_kernels());
  return levels;
}

// Calls run(level) under each level with the program's choice set to it, then restores it.
inline void for_each_level(const std::function<void(KernelLevel)>& run) {
  const ColorKernels& saved = current_color_kernels();
  for (const ColorKernels* k : kernel_levels()) {
    set_current_color_kernels(*k);
    run(k->level);
  }
  set_current_color_kernels(saved);
}

// The same under every level on one thread, then under the fastest level on four threads
// (row bands on the pool: a 32-line or taller frame is cut into bands).
inline void for_each_level_and_pool(const std::function<void(const char* what)>& run) {
  for_each_level([&](KernelLevel level) { run(kernel_level_name(level)); });
  worker_pool().start({.threads = 4});
  run("4 threads");
  worker_pool().stop();
}

}  // namespace zenfir::test
