/*
 * Hands out one kernel table per instruction level, each built on first use in a function-local
 * static and returned by reference afterwards.
 */
#include "filters/resize_kernels.h"

#include "platform/cpu.h"

namespace zenfir::resize_detail {

const ResizeKernels& plain_resize_kernels() {
  static const ResizeKernels k = make_plain_resize_kernels();
  return k;
}

const ResizeKernels& sse2_resize_kernels() {
  static const ResizeKernels k = make_sse2_resize_kernels();
  return k;
}

const ResizeKernels& avx2_resize_kernels() {
  // Without AVX2 this copies the SSE2 table, whose level field still says sse2.
  static const ResizeKernels k =
      cpu_features().avx2 ? make_avx2_resize_kernels(sse2_resize_kernels(), plain_resize_kernels()) : sse2_resize_kernels();
  return k;
}

const ResizeKernels& resize_kernels_for(KernelLevel level) {
  switch (level) {
    case KernelLevel::plain: return plain_resize_kernels();
    case KernelLevel::sse2: return sse2_resize_kernels();
    case KernelLevel::avx2: return avx2_resize_kernels();
  }
  // Reached only by a value outside the enum.
  return plain_resize_kernels();
}

}  // namespace zenfir::resize_detail
