/*
 * Does the colour-correction arithmetic on eight 16-bit lanes at once. The tone path keeps rows
 * interleaved and works in blocks of 24 elements, with three vectors per parameter that follow the
 * component pattern; the RGB path first separates eight pixels into component vectors. Both hand
 * the leftover elements or pixels to the scalar routines, so each vector step must saturate and
 * round exactly as its scalar counterpart does.
 */
#include <emmintrin.h>

#include "filters/tone_scalar.h"

namespace zenfir::tone {

namespace {

// Two saturating doublings equal one saturated multiplication by 4: 10000 becomes 20000, then
// 32767, where a left shift by 2 would wrap to -25536.
inline __m128i x4(__m128i v) {
  v = _mm_adds_epi16(v, v);
  return _mm_adds_epi16(v, v);
}
inline __m128i x16(__m128i v) { return x4(x4(v)); }

template <ToneOp Op>
inline __m128i tone_vector(__m128i v, __m128i g, __m128i o, __m128i m, __m128i gm) {
  if constexpr (Op == ToneOp::offset) return _mm_adds_epi16(v, o);
  const __m128i w = _mm_adds_epi16(_mm_mulhi_epi16(x4(v), g), o);
  if constexpr (Op == ToneOp::gain) return w;
  // At w = m, t is 0 and the factor becomes -16384, so gm = -1600 adds 400; once w is 2048 or more
  // away, t saturates and that gm adds nothing.
  __m128i t = x16(_mm_subs_epi16(w, m));
  t = _mm_subs_epi16(_mm_mulhi_epi16(t, t), _mm_set1_epi16(16384));
  return _mm_adds_epi16(_mm_mulhi_epi16(t, gm), w);
}

template <ToneOp Op>
void tone_rows(std::int16_t* out, const std::int16_t* in, int count, const ToneLanes& p) {
  __m128i g[3], o[3], m[3], gm[3];
  for (int k = 0; k < 3; ++k) {
    // The aligned loads rely on the alignas(16) of the ToneLanes arrays; a step of 8 elements is
    // 16 bytes and keeps the alignment.
    g[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(p.gain + 8 * k));
    o[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(p.offset + 8 * k));
    m[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(p.centre + 8 * k));
    gm[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(p.gamma + 8 * k));
  }
  int i = 0;
  for (; i + 24 <= count; i += 24) {
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8 * k), tone_vector<Op>(v, g[k], o[k], m[k], gm[k]));
    }
  }
  // i is a multiple of 24 here, so the rest starts at lane 0: with count = 30, elements 24 to 29
  // use lanes 0 to 5.
  for (; i < count; ++i) out[i] = tone_sample(in[i], i % 24, p, Op);
}

void tone_sse2(std::int16_t* out, const std::int16_t* in, int count, const ToneLanes& lanes, ToneOp op) {
  switch (op) {
    case ToneOp::offset: return tone_rows<ToneOp::offset>(out, in, count, lanes);
    case ToneOp::gain: return tone_rows<ToneOp::gain>(out, in, count, lanes);
    case ToneOp::gamma: return tone_rows<ToneOp::gamma>(out, in, count, lanes);
  }
}

inline __m128i c16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// Eight pixels at a time: the components are gathered into one vector each, worked, and
// scattered back.
void rgb_sse2(std::int16_t* out, const std::int16_t* in, int width, const RgbStage& s) {
  int x = 0;
  alignas(16) std::int16_t plane[3][8];
  const __m128i gain[3] = {c16(s.gain[0]), c16(s.gain[1]), c16(s.gain[2])};
  const __m128i offs[3] = {c16(s.offset[0]), c16(s.offset[1]), c16(s.offset[2])};
  const __m128i xg[3] = {c16(s.rgb_gain[0]), c16(s.rgb_gain[1]), c16(s.rgb_gain[2])};
  const __m128i xo[3] = {c16(s.rgb_offset[0]), c16(s.rgb_offset[1]), c16(s.rgb_offset[2])};
  const __m128i xm[3] = {c16(s.rgb_gamma[0]), c16(s.rgb_gamma[1]), c16(s.rgb_gamma[2])};
  for (; x + 8 <= width; x += 8) {
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 3; ++c) plane[c][i] = in[3 * (x + i) + c];
    __m128i v[3];
    for (int c = 0; c < 3; ++c) {
      v[c] = _mm_load_si128(reinterpret_cast<const __m128i*>(plane[c]));
      v[c] = x4(_mm_adds_epi16(_mm_mulhi_epi16(x4(v[c]), gain[c]), offs[c]));
    }
    const __m128i base = _mm_adds_epi16(_mm_mulhi_epi16(v[0], c16(16320)), c16(3));
    // v already holds four times each component, so a factor K acts as K / 16384. Saturating
    // additions can depend on their order, so the sums follow that of rgb_pixel; its products with
    // 0 are left out because they change nothing.
    __m128i bgr[3] = {_mm_adds_epi16(base, _mm_mulhi_epi16(v[1], c16(28919))),
                      _mm_adds_epi16(_mm_adds_epi16(base, _mm_mulhi_epi16(v[1], c16(-5616))),
                                     _mm_mulhi_epi16(v[2], c16(-11655))),
                      _mm_adds_epi16(base, _mm_mulhi_epi16(v[2], c16(22881)))};
    for (int c = 0; c < 3; ++c) {
      const __m128i x1 = _mm_adds_epi16(_mm_mulhi_epi16(x4(bgr[c]), xg[c]), xo[c]);
      __m128i t = x16(_mm_subs_epi16(x1, c16(2048)));
      t = _mm_subs_epi16(_mm_mulhi_epi16(t, t), c16(16384));
      bgr[c] = x4(_mm_adds_epi16(x1, _mm_mulhi_epi16(t, xm[c])));
    }
    // The constant goes in first and the products follow in B, G, R order, again as in rgb_pixel.
    auto back = [&](int k, int b, int g, int r) {
      __m128i a = _mm_adds_epi16(c16(k), _mm_mulhi_epi16(bgr[0], c16(b)));
      a = _mm_adds_epi16(a, _mm_mulhi_epi16(bgr[1], c16(g)));
      return _mm_adds_epi16(a, _mm_mulhi_epi16(bgr[2], c16(r)));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(plane[0]), back(-3, 1875, 9655, 4918));
    _mm_store_si128(reinterpret_cast<__m128i*>(plane[1]), back(1, 8224, -5449, -2775));
    _mm_store_si128(reinterpret_cast<__m128i*>(plane[2]), back(1, -1337, -6887, 8224));
    // All eight pixels were read before this first write, which lets out equal in.
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 3; ++c) out[3 * (x + i) + c] = plane[c][i];
  }
  for (; x < width; ++x) rgb_pixel(out + 3 * x, in + 3 * x, s);
}

}  // namespace

ToneKernels make_sse2_tone_kernels() { return {KernelLevel::sse2, tone_sse2, rgb_sse2}; }

}  // namespace zenfir::tone
