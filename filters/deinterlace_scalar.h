#pragma once

// The per-element arithmetic of the deinterlace modes, shared by the plain kernels and the
// tails of the SIMD kernels. Internal linkage on purpose: the SIMD translation units are
// compiled for other instruction sets, and a shared out-of-line copy chosen by the linker
// could carry their instructions into the plain code.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "filters/deinterlace_kernels.h"

namespace zenfir::deinterlace {
namespace {

using i16 = std::int16_t;

inline i16 sat(int v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); }
inline i16 add(i16 a, i16 b) { return sat(int{a} + int{b}); }
inline i16 sub(i16 a, i16 b) { return sat(int{a} - int{b}); }
// -1 for negative values, else 0.
inline i16 sign_of(i16 x) { return x < 0 ? i16{-1} : i16{0}; }
// x for s = 0, -x - 1 for s = -1.
inline i16 flip(i16 x, i16 s) { return static_cast<i16>(x ^ s); }
// A magnitude that keeps the ordering of |x| and needs no saturation: x or -x - 1.
inline i16 magnitude(i16 x) { return flip(x, sign_of(x)); }
inline i16 shr(i16 x, int k) { return static_cast<i16>(x >> k); }

// Large where e2 continues the gradient of its neighbours, negative where the column
// zig-zags.
inline i16 structure(i16 e0, i16 e1, i16 e2, i16 e3, i16 e4) {
  const i16 s12 = sign_of(sub(e1, e2));
  const i16 s23 = sign_of(sub(e2, e3));
  const i16 a0 = flip(sub(e0, e1), s12);
  const i16 a1 = flip(sub(e1, e2), s23);
  const i16 a2 = flip(sub(e2, e3), s12);
  const i16 a3 = flip(sub(e3, e4), s23);
  return std::min(std::max(a0, a2), std::max(a1, a3));
}

// d moved towards 0 by L (L >= 0), never crossing it; negative values stay below 0.
inline i16 soften(i16 d, i16 limit) {
  const i16 s = sign_of(d);
  const i16 r = std::max(sub(flip(d, s), limit), i16{0});
  return flip(r, s);
}

// Format constants: YC48 rounds down, YUY2 rounds to nearest and is clamped to bytes.
template <class T>
struct Format;
template <>
struct Format<std::int16_t> {
  static constexpr int neighbour = 3;  // same component of the next pixel
  static constexpr i16 average_round = 0;
  static constexpr i16 adaptive_round = 0;
  static constexpr i16 stripe_round = 0;
  static i16 load(std::int16_t v) { return v; }
  static std::int16_t store(i16 v) { return v; }
};
template <>
struct Format<std::uint8_t> {
  static constexpr int neighbour = 4;  // same byte of the next pixel pair
  static constexpr i16 average_round = 1;
  static constexpr i16 adaptive_round = 4;
  static constexpr i16 stripe_round = 2;
  static i16 load(std::uint8_t v) { return static_cast<i16>(v); }
  static std::uint8_t store(i16 v) { return static_cast<std::uint8_t>(std::clamp<int>(v, 0, 255)); }
};

template <class T>
inline i16 average_element(i16 a, i16 b) {
  return shr(add(add(a, b), Format<T>::average_round), 1);
}

// g is the discarded value, up/down the kept lines above and below, *_l and *_r the
// neighbours left and right on those lines.
template <class T>
inline i16 adaptive_element(i16 g, i16 up, i16 down, i16 up_l, i16 down_l, i16 up_r, i16 down_r) {
  const i16 m = average_element<T>(up, down);
  const i16 d0 = magnitude(sub(g, m));
  auto pick = [&](i16 n) { return magnitude(sub(g, n)) > d0 ? m : n; };
  i16 sum = add(Format<T>::adaptive_round, pick(up_l));
  sum = add(sum, pick(down_l));
  sum = add(sum, pick(up_r));
  sum = add(sum, pick(down_r));
  sum = add(shr(sum, 1), pick(up));
  sum = add(sum, pick(down));
  return shr(sum, 2);
}

template <class T>
inline i16 automatic_element(i16 e0, i16 e1, i16 e2, i16 e3, i16 e4, i16 p0, i16 p2, i16 p4) {
  const i16 tc = std::max(structure(e0, e1, e2, e3, e4), i16{0});
  const i16 tp = std::max(structure(p0, e1, p2, e3, p4), i16{0});
  const i16 dt = shr(magnitude(sub(e2, p2)), 1);
  const i16 limit = std::max(std::max(tc, tp), dt);
  const i16 m = average_element<T>(e1, e3);
  const i16 t = average_element<T>(e2, p2);
  return add(m, soften(sub(t, m), limit));
}

template <class T>
inline i16 stripe_element(i16 y0, i16 x1, i16 y2, i16 x3, i16 y4) {
  const i16 m = shr(add(add(add(x1, add(y2, y2)), x3), Format<T>::stripe_round), 2);
  const i16 limit = std::max(shr(structure(y4, x3, y2, x1, y0), 1), i16{0});
  return add(m, soften(sub(y2, m), limit));
}

inline void measure_element(i16 g1, i16 g2, i16 g3, i16 g4, i16 p2, i16 p4, i16 k, i16 z, RowCounts& counts) {
  if (!(magnitude(sub(g2, p2)) > k)) return;
  ++counts.moving;
  const i16 s = sign_of(sub(g2, g3));
  const i16 kg = std::max(flip(sub(g1, g2), s), flip(sub(g3, g4), s));
  const i16 sp = sign_of(sub(p2, g3));
  const i16 kp = std::max(flip(sub(g1, p2), sp), flip(sub(g3, p4), sp));
  if (kg <= z) ++counts.combed;
  if (kp <= z) ++counts.combed_paired;
}

// Element loops over [begin, end), used whole by the plain kernels and for the edges and
// tails of the SIMD ones.
template <class T>
void average_span(T* out, const T* a, const T* b, int begin, int end) {
  using F = Format<T>;
  for (int i = begin; i < end; ++i) out[i] = F::store(average_element<T>(F::load(a[i]), F::load(b[i])));
}

template <class T>
void adaptive_span(T* out, const T* up, const T* mid, const T* down, int count, int begin, int end) {
  using F = Format<T>;
  constexpr int nb = F::neighbour;
  for (int i = begin; i < end; ++i) {
    const int l = i - nb >= 0 ? i - nb : i;
    const int r = i + nb < count ? i + nb : i;
    out[i] = F::store(adaptive_element<T>(F::load(mid[i]), F::load(up[i]), F::load(down[i]), F::load(up[l]),
                                          F::load(down[l]), F::load(up[r]), F::load(down[r])));
  }
}

template <class T>
void automatic_span(T* out, const T* e0, const T* e1, const T* e2, const T* e3, const T* e4, const T* p0,
                    const T* p2, const T* p4, int begin, int end) {
  using F = Format<T>;
  for (int i = begin; i < end; ++i)
    out[i] = F::store(automatic_element<T>(F::load(e0[i]), F::load(e1[i]), F::load(e2[i]), F::load(e3[i]),
                                           F::load(e4[i]), F::load(p0[i]), F::load(p2[i]), F::load(p4[i])));
}

template <class T>
void stripe_span(T* out, const T* y0, const T* x1, const T* y2, const T* x3, const T* y4, int begin, int end) {
  using F = Format<T>;
  for (int i = begin; i < end; ++i)
    out[i] = F::store(stripe_element<T>(F::load(y0[i]), F::load(x1[i]), F::load(y2[i]), F::load(x3[i]), F::load(y4[i])));
}

template <class T>
void measure_span(const T* g1, const T* g2, const T* g3, const T* g4, const T* p2, const T* p4, int begin, int end,
                  const MeasureThresholds& t, RowCounts& counts) {
  using F = Format<T>;
  for (int i = begin; i < end; ++i)
    measure_element(F::load(g1[i]), F::load(g2[i]), F::load(g3[i]), F::load(g4[i]), F::load(p2[i]), F::load(p4[i]),
                    t.moving[i & 1], t.comb[i & 1], counts);
}

}  // namespace
}  // namespace zenfir::deinterlace
