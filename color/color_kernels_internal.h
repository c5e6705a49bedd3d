#pragma once

// Builders of the kernel tables, one per variant file.

#include "color/color_kernels.h"

namespace zenfir::color_detail {

ColorKernels make_plain_kernels();
ColorKernels make_sse2_kernels();
// Fills in the AVX2 kernels over an SSE2 table (only called when the processor has AVX2).
ColorKernels make_avx2_kernels(const ColorKernels& sse2);

}  // namespace zenfir::color_detail
