#pragma once

// Row kernels of the deinterlace modes. A row is an array of `count` elements: the 3 × width
// int16_t components of a YC48 row, or the 2 × width bytes of a YUY2 row. Every element is
// worked independently with signed 16-bit saturating arithmetic; YUY2 bytes are widened to
// 16 bits, use the rounding constants of that format and are clamped to 0..255 on store.
// The plain, SSE2 and AVX2 tables give identical results. Every kernel keeps the row rule of
// color/color_kernels.h: it touches only elements [0, count) of its rows (the adaptive mode's
// neighbours at the edges are the edge elements themselves).

#include <cstdint>

#include "color/color_kernels.h"

namespace zenfir::deinterlace {

// Moving-pixel counts of measured rows (S, A, B), unsaturated.
struct RowCounts {
  std::uint32_t moving = 0;         // S
  std::uint32_t combed = 0;         // A: moving and combing as the frame is
  std::uint32_t combed_paired = 0;  // B: moving and combing when paired with the previous frame
};

// Thresholds of the measurement by element parity: [0] for even elements, [1] for odd ones
// (YUY2: luma and colour bytes; YC48 uses one value for both).
struct MeasureThresholds {
  std::int16_t moving[2] = {0, 0};  // K: |G - P| above this is moving
  std::int16_t comb[2] = {0, 0};    // Z: a gradient measure at or below this combs
};

template <class T>
struct FieldRowKernels {
  // out = (a + b) >> 1; YUY2 (a + b + 1) >> 1.
  void (*average)(T* out, const T* a, const T* b, int count);
  // The adaptive rebuild of `mid` from the lines `up` and `down`; the horizontal neighbours
  // are the same component one pixel (YC48) or one pixel pair (YUY2) away, the edge element
  // standing in for the one beyond the row.
  void (*adaptive)(T* out, const T* up, const T* mid, const T* down, int count);
  // The automatic mode for one rebuilt line: e0..e4 = G[r-2k] .. G[r+2k], p0, p2, p4 =
  // P[r-2k], P[r], P[r+2k].
  void (*automatic)(T* out, const T* e0, const T* e1, const T* e2, const T* e3, const T* e4, const T* p0,
                    const T* p2, const T* p4, int count);
  // The striped-part blend for one line: y0 = Y[y-2], x1 = X[y-1], y2 = Y[y], x3 = X[y+1],
  // y4 = Y[y+2].
  void (*stripe)(T* out, const T* y0, const T* x1, const T* y2, const T* x3, const T* y4, int count);
  // Adds the counts of one measured row: g1..g4 = G[r-1] .. G[r+2], p2 = P[r], p4 = P[r+2].
  // The first element has even parity.
  void (*measure)(const T* g1, const T* g2, const T* g3, const T* g4, const T* p2, const T* p4, int count,
                  const MeasureThresholds& thresholds, RowCounts& counts);
};

struct DeinterlaceKernels {
  KernelLevel level = KernelLevel::plain;
  FieldRowKernels<std::int16_t> yc48;
  FieldRowKernels<std::uint8_t> yuy2;
};

// plain always; sse2 on every x86-64; avx2 only with an AVX2 processor (else the sse2 table).
const DeinterlaceKernels& plain_deinterlace_kernels();
const DeinterlaceKernels& sse2_deinterlace_kernels();
const DeinterlaceKernels& avx2_deinterlace_kernels();
const DeinterlaceKernels& deinterlace_kernels_for(KernelLevel level);
// The table for the program's current choice of pixel code (the colour kernels' level).
const DeinterlaceKernels& current_deinterlace_kernels();

}  // namespace zenfir::deinterlace
