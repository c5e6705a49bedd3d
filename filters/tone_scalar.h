/*
 * Computes one sample or one pixel in int and clamps to 16 bits where the vector instructions
 * saturate. tone_sample returns as soon as its operation is complete, while rgb_pixel goes from
 * YCbCr to B, G, R, adjusts each channel and goes back. A change of rounding or order here must be
 * mirrored in the SSE2 code, or row ends would differ from the rest of the row.
 */
#pragma once

// The per-sample arithmetic of the colour-correction kernels, shared by the plain kernels and
// the SIMD kernels' row ends.

#include <cstdint>

#include "color/fixed_point.h"
#include "filters/tone_kernels.h"

namespace zenfir::tone {

inline std::int16_t subs(int a, int b) { return fixed::sat16(a - b); }
inline std::int16_t times4(int v) { return fixed::sat16(4 * v); }
inline std::int16_t times16(int v) { return fixed::sat16(16 * v); }

inline std::int16_t tone_sample(int v, int lane, const ToneLanes& p, ToneOp op) {
  using fixed::adds;
  using fixed::mulhi;
  if (op == ToneOp::offset) return adds(v, p.offset[lane]);
  // A gain of 16384 is neutral: (4 * 1000 * 16384) >> 16 = 1000. Samples above 8191 saturate in
  // times4.
  const std::int16_t w = adds(mulhi(times4(v), p.gain[lane]), p.offset[lane]);
  if (op == ToneOp::gain) return w;
  std::int16_t t = times16(subs(w, p.centre[lane]));
  t = subs(mulhi(t, t), 16384);
  return adds(mulhi(t, p.gamma[lane]), w);
}

inline void rgb_pixel(std::int16_t* out, const std::int16_t* in, const RgbStage& s) {
  using fixed::adds;
  using fixed::mulhi;
  // All three inputs are read before out is written, so both may be the same pixel.
  const std::int16_t y4 = times4(adds(mulhi(times4(in[0]), s.gain[0]), s.offset[0]));
  const std::int16_t b4 = times4(adds(mulhi(times4(in[1]), s.gain[1]), s.offset[1]));
  const std::int16_t r4 = times4(adds(mulhi(times4(in[2]), s.gain[2]), s.offset[2]));
  const std::int16_t base = adds(mulhi(y4, 16320), 3);
  std::int16_t x[3] = {adds(adds(base, mulhi(b4, 28919)), mulhi(r4, 0)),
                       adds(adds(base, mulhi(b4, -5616)), mulhi(r4, -11655)),
                       adds(adds(base, mulhi(b4, 0)), mulhi(r4, 22881))};
  for (int c = 0; c < 3; ++c) {
    const std::int16_t x1 = adds(mulhi(times4(x[c]), s.rgb_gain[c]), s.rgb_offset[c]);
    // x1 = 2048 gives the full factor of -16384 below; x1 = 0 gives 0 and stays unchanged.
    std::int16_t t = times16(subs(x1, 2048));
    t = subs(mulhi(t, t), 16384);
    x[c] = times4(adds(x1, mulhi(t, s.rgb_gamma[c])));
  }
  out[0] = adds(adds(adds(-3, mulhi(x[0], 1875)), mulhi(x[1], 9655)), mulhi(x[2], 4918));
  // The added 1 makes up for mulhi rounding down: with every x at 16384 the products are 2056,
  // -1363 and -694, and their sum of -1 becomes 0.
  out[1] = adds(adds(adds(1, mulhi(x[0], 8224)), mulhi(x[1], -5449)), mulhi(x[2], -2775));
  out[2] = adds(adds(adds(1, mulhi(x[0], -1337)), mulhi(x[1], -6887)), mulhi(x[2], 8224));
}

}  // namespace zenfir::tone
