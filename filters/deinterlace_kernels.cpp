/*
 * Hands out the row-kernel tables by instruction level, each built on first use and then kept for
 * the whole run, so references to them stay valid.
 */
#include "filters/deinterlace_kernels.h"

#include "platform/cpu.h"

namespace zenfir::deinterlace {

DeinterlaceKernels make_plain_deinterlace_kernels();
DeinterlaceKernels make_sse2_deinterlace_kernels();
DeinterlaceKernels make_avx2_deinterlace_kernels();

const DeinterlaceKernels& plain_deinterlace_kernels() {
  static const DeinterlaceKernels k = make_plain_deinterlace_kernels();
  return k;
}

const DeinterlaceKernels& sse2_deinterlace_kernels() {
  static const DeinterlaceKernels k = make_sse2_deinterlace_kernels();
  return k;
}

const DeinterlaceKernels& avx2_deinterlace_kernels() {
  // Without AVX2 this holds a copy of the SSE2 table, so asking for the level is allowed on every
  // processor.
  static const DeinterlaceKernels k = cpu_features().avx2 ? make_avx2_deinterlace_kernels() : sse2_deinterlace_kernels();
  return k;
}

const DeinterlaceKernels& deinterlace_kernels_for(KernelLevel level) {
  switch (level) {
    case KernelLevel::plain: return plain_deinterlace_kernels();
    case KernelLevel::sse2: return sse2_deinterlace_kernels();
    case KernelLevel::avx2: return avx2_deinterlace_kernels();
  }
  // Reached only by a value outside the listed levels.
  return plain_deinterlace_kernels();
}

const DeinterlaceKernels& current_deinterlace_kernels() { return deinterlace_kernels_for(current_color_kernels().level); }

}  // namespace zenfir::deinterlace
