#pragma once

// Row kernels of "ノイズ除去(時間軸)フィルタ". Element i of a row is worked from the same
// element of the other frames' rows and from four-neighbour sums: in a frame P, sum(P) =
// P.mid[i - step] +s P.mid[i + step] +s P.below[i] +s P.above[i] (step 3 in YC48 rows, 4
// in widened YUY2 rows of pixel pairs). A neighbour left of element 0 or right of the last
// element counts as 0, so a kernel reads only [0, count) of its rows (the row rule of
// color/color_kernels.h); lines outside the picture are given as rows of zeros.
//
// The other frames are added in one fixed order, earliest first, so saturating sums never
// depend on the kernel or on the row bands. Plain, SSE2 and AVX2 give identical results.

#include <cstdint>

#include "color/color_kernels.h"

namespace zenfir::temporal {

inline constexpr int kLanes = 48;  // a multiple of 3, 2 and 16
inline constexpr int kMaxOthers = 6;

struct FrameRows {
  const std::int16_t* above = nullptr;
  const std::int16_t* mid = nullptr;
  const std::int16_t* below = nullptr;
};

struct TemporalRows {
  FrameRows current;
  FrameRows others[kMaxOthers];
  int other_count = 0;  // 2R
};

struct TemporalParams {
  std::int16_t k = 0;
  std::int16_t bias = 0;  // added after the frames (YUY2: R)
  alignas(32) std::int16_t threshold[kLanes] = {};
};

using TemporalRow = void (*)(std::int16_t* out, const TemporalRows& rows, int count, int step, const TemporalParams& p);

struct TemporalKernels {
  KernelLevel level = KernelLevel::plain;
  TemporalRow row;
};

const TemporalKernels& plain_temporal_kernels();
const TemporalKernels& sse2_temporal_kernels();
const TemporalKernels& avx2_temporal_kernels();
const TemporalKernels& temporal_kernels_for(KernelLevel level);
const TemporalKernels& current_temporal_kernels();

}  // namespace zenfir::temporal
