#pragma once

// Row kernels of the neighbourhood filters: "ノイズ除去フィルタ" (spatial noise removal),
// "ぼかしフィルタ" (blur) and "シャープフィルタ" (sharpen). A kernel computes `count`
// int16_t elements of one output row from the source rows around it; the neighbour of an
// element at (dx, dy) is rows[3 + dy][i + dx × step] (step 3 in YC48 rows, 4 in the widened
// YUY2 rows of 2-pixel groups). The source rows are edge-extended beforehand, so the kernel
// reads up to range × step elements before and after each row (its RowSpec lead and tail);
// it writes only [0, count).
//
// Every variant adds the neighbours in one fixed order, the raster order (lines top to
// bottom, left to right within a line), so saturating sums never depend on the kernel or on
// how the image is cut into bands. All arithmetic is signed 16-bit as the filters define it;
// the plain, SSE2 and AVX2 tables give identical results.

#include <cstdint>

#include "color/color_kernels.h"

namespace zenfir::neighbour {

enum class Kind : int { noise, blur, sharpen };

inline constexpr int kLanes = 48;  // a multiple of 3 (YC48 components), 2 (YUY2 places) and 16

struct NeighbourParams {
  Kind kind = Kind::noise;
  int range = 1;      // 1..3; blur also 0
  bool yuy2 = false;  // the YUY2 means and the rounding bias
  std::int16_t k = 0;
  std::int16_t bias = 0;  // the noise filter's starting sum (YUY2 B)
  // Per element lane (i % kLanes): the noise threshold t, and for blur and sharpen
  // low = 65535 - tU and high = 65535 - tU + tL as unsigned 16-bit values.
  alignas(32) std::int16_t threshold[kLanes] = {};
  alignas(32) std::uint16_t low[kLanes] = {};
  alignas(32) std::uint16_t high[kLanes] = {};
};

using NeighbourRow = void (*)(std::int16_t* out, const std::int16_t* const* rows, int count, int step,
                              const NeighbourParams& params);

struct NeighbourKernels {
  KernelLevel level = KernelLevel::plain;
  NeighbourRow row;
};

const NeighbourKernels& plain_neighbour_kernels();
const NeighbourKernels& sse2_neighbour_kernels();
const NeighbourKernels& avx2_neighbour_kernels();
const NeighbourKernels& neighbour_kernels_for(KernelLevel level);
const NeighbourKernels& current_neighbour_kernels();

}  // namespace zenfir::neighbour
