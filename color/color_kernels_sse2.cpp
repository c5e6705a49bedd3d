/*
 * Builds the SSE2 kernel table by instantiating the shared SIMD rows over Sse2Ops.
 */
#include "color/color_kernels_internal.h"
#include "color/color_simd_rows.h"
#include "color/simd_ops_sse2.h"

namespace zenfir::color_detail {

ColorKernels make_sse2_kernels() { return SimdRows<simd::Sse2Ops>::table(KernelLevel::sse2); }

}  // namespace zenfir::color_detail
