#pragma once

// Row kernels of the image blend service: out = (under × t + over × (4096 − t) + 2048) >> 12
// lane by lane, t the transparency 0..4096 (0 gives over, 4096 gives under). YC48 rows are
// 3 × width int16_t lanes, YUY2 rows 2 × width bytes. The kernels keep the row rule of
// color/color_kernels.h; out may be under (in place). All variants give the same values.

#include <cstdint>

#include "color/color_kernels.h"

namespace zenfir {

struct BlendKernels {
  KernelLevel level;
  void (*blend_int16)(const std::int16_t* under, const std::int16_t* over, std::int16_t* out, int lanes, int t);
  void (*blend_bytes)(const std::uint8_t* under, const std::uint8_t* over, std::uint8_t* out, int lanes, int t);
};

const BlendKernels& plain_blend_kernels();
const BlendKernels& sse2_blend_kernels();
// The variant of a colour-kernel level (AVX2 uses the SSE2 rows: the blend is memory bound).
const BlendKernels& blend_kernels_for(KernelLevel level);

}  // namespace zenfir
