#pragma once

#include <vector>

#include "color/color_kernels.h"
#include "platform/cpu.h"

namespace zenfir::test {

// Every variant this processor can run, plain first.
inline std::vector<const ColorKernels*> all_color_variants() {
  std::vector<const ColorKernels*> v{&plain_color_kernels(), &sse2_color_kernels()};
  if (cpu_features().avx2) v.push_back(&avx2_color_kernels());
  return v;
}

}  // namespace zenfir::test
