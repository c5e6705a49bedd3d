#pragma once

// Row kernels of the two colour-correction filters. YC48 rows of (y, cb, cr) int16_t
// triplets; every step is signed 16-bit with saturation, mulhi(a, b) = (a * b) >> 16. The
// plain and SSE2 tables give identical results and keep the row rule of
// color/color_kernels.h. (An AVX2 table would not pay: the work is a few instructions per
// sample and the rows are memory bound at SSE2 width already.)

#include <cstdint>

#include "color/color_kernels.h"

namespace zenfir::tone {

// Per-component parameters, one lane per element of a 24-element block (eight pixels), so
// lane i % 24 belongs to element i of a row.
struct ToneLanes {
  alignas(16) std::int16_t gain[24] = {};
  alignas(16) std::int16_t offset[24] = {};
  alignas(16) std::int16_t centre[24] = {};  // M of the gamma parabola
  alignas(16) std::int16_t gamma[24] = {};   // the parabola's multiplier (already negated)
  // Lanes from one value per component (y, cb, cr).
  static ToneLanes of(const std::int16_t gain[3], const std::int16_t offset[3], const std::int16_t centre[3],
                      const std::int16_t gamma[3]);
};

enum class ToneOp : int {
  offset,  // v + O
  gain,    // mulhi(4v, G) + O
  gamma,   // w = mulhi(4v, G) + O; t = 16 (w - M); w + mulhi(mulhi(t, t) - 16384, Γ)
};

// The RGB stage of "拡張色調補正": gains already 16384 + value (capped), gammas already -16 × value.
struct RgbStage {
  std::int16_t gain[3] = {16384, 16384, 16384};  // y, cb, cr
  std::int16_t offset[3] = {};
  std::int16_t rgb_gain[3] = {16384, 16384, 16384};  // B, G, R
  std::int16_t rgb_offset[3] = {};
  std::int16_t rgb_gamma[3] = {};
};

struct ToneKernels {
  KernelLevel level = KernelLevel::plain;
  // count int16_t elements; out may equal in.
  void (*tone)(std::int16_t* out, const std::int16_t* in, int count, const ToneLanes& lanes, ToneOp op);
  // width pixels; out may equal in.
  void (*rgb)(std::int16_t* out, const std::int16_t* in, int width, const RgbStage& stage);
};

const ToneKernels& plain_tone_kernels();
const ToneKernels& sse2_tone_kernels();
const ToneKernels& tone_kernels_for(KernelLevel level);
const ToneKernels& current_tone_kernels();

}  // namespace zenfir::tone
