#pragma once

// Row kernels of the resize engine. YC48 rows are int16_t triplets; horizontal kernels work
// on pixels, vertical ones on the 3 x width samples of whole rows. All variants give the
// same values. Every kernel keeps the row rule of color/color_kernels.h. The source row of
// double_h and fraction_h is its pixels with a replicated pixel before and after them
// (s[-1] and s[w], written by the caller); halve_h reads 2n pixels; output rows are exactly
// the output pixels.

#include <cstdint>

#include "color/color_kernels.h"

namespace zenfir::resize_detail {

// Weights of one fractional step for a pair of output pixels, as 128-bit lanes
// [w(j) x4 | w(j+1) x4] for the three taps; built once per step and shared by all rows.
struct alignas(16) TapPair {
  std::int16_t w[3][8];
  int x0, x1;  // first source pixel of output j and j + 1
};

struct ResizeKernels {
  KernelLevel level;
  // out[2x], out[2x + 1] from s[x - 1], s[x], s[x + 1]; w source pixels.
  void (*double_h)(const std::int16_t* s, std::int16_t* out, int w);
  // out[x] from s[2x], s[2x + 1]; n output pixels.
  void (*halve_h)(const std::int16_t* s, std::int16_t* out, int n);
  // n output pixels from the tap pairs ((n + 1) / 2 of them).
  void (*fraction_h)(const std::int16_t* s, std::int16_t* out, const TapPair* taps, int n);
  // ((a + 3b) + 2) >> 2, saturating, lane by lane.
  void (*double_v)(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes);
  // ((a + b) + 1) >> 1.
  void (*halve_v)(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes);
  // (mulhi(t(r1), w1) + mulhi(t(r0), w0)) + mulhi(t(r2), w2), t(v) = 4v + 2 saturating.
  void (*fraction_v)(const std::int16_t* r0, const std::int16_t* r1, const std::int16_t* r2, int w0, int w1, int w2,
                     std::int16_t* out, int lanes);
};

const ResizeKernels& plain_resize_kernels();
const ResizeKernels& sse2_resize_kernels();
const ResizeKernels& avx2_resize_kernels();  // the sse2 kernels without AVX2
const ResizeKernels& resize_kernels_for(KernelLevel level);

ResizeKernels make_plain_resize_kernels();
ResizeKernels make_sse2_resize_kernels();
ResizeKernels make_avx2_resize_kernels(const ResizeKernels& sse2, const ResizeKernels& plain);

}  // namespace zenfir::resize_detail
