/*
 * Runs the averaging, adaptive, automatic, stripe and measuring formulas on whole vectors of
 * samples. Io widens samples to 16-bit lanes and narrows the results, the v_ helpers repeat the
 * scalar helpers lane by lane, and simd_row_kernels gathers the instantiated kernels into a table.
 * Each kernel passes the index where its vector loop stopped to the matching span function, so
 * both paths must give equal results for an element. Saturating additions therefore have to keep
 * the order used in the scalar code.
 */
#pragma once

// The deinterlace row kernels over a vector type, included by the SSE2 and the AVX2
// translation units with their own operations record `O` (16-bit lanes). Edges and tails go
// to the element loops, so a kernel never reads or writes outside [0, count).

#include "filters/deinterlace_scalar.h"

namespace zenfir::deinterlace {
namespace {

template <class O, class T>
struct Io;
template <class O>
struct Io<O, std::int16_t> {
  static typename O::V load(const std::int16_t* p) { return O::load16(p); }
  static void store(std::int16_t* p, typename O::V v) { O::store16(p, v); }
};
// Narrowing in store8 saturates to 0..255, matching the clamp in Format<std::uint8_t>::store.
template <class O>
struct Io<O, std::uint8_t> {
  static typename O::V load(const std::uint8_t* p) { return O::load8(p); }
  static void store(std::uint8_t* p, typename O::V v) { O::store8(p, v); }
};

// The shift yields 0 or -1, so 5 stays 5 and -5 becomes 4. Even -32768 fits, as 32767.
template <class O>
typename O::V v_magnitude(typename O::V x) {
  return O::bit_xor(x, O::template srai<15>(x));
}

// Each sign mask is applied to the differences on either side of its own. The steady column 10,
// 20, 30, 40, 50 gives 9; the zig-zag 0, 100, 0, 100, 0 gives -101.
template <class O>
typename O::V v_structure(typename O::V e0, typename O::V e1, typename O::V e2, typename O::V e3, typename O::V e4) {
  const auto s12 = O::template srai<15>(O::subs(e1, e2));
  const auto s23 = O::template srai<15>(O::subs(e2, e3));
  const auto a0 = O::bit_xor(O::subs(e0, e1), s12);
  const auto a1 = O::bit_xor(O::subs(e1, e2), s23);
  const auto a2 = O::bit_xor(O::subs(e2, e3), s12);
  const auto a3 = O::bit_xor(O::subs(e3, e4), s23);
  return O::min(O::max(a0, a2), O::max(a1, a3));
}

// With limit 3, 10 becomes 7 and -10 becomes -7. A negative `d` within the limit ends at -1, not
// 0. `limit` must not be negative, or `d` would grow.
template <class O>
typename O::V v_soften(typename O::V d, typename O::V limit) {
  const auto s = O::template srai<15>(d);
  const auto r = O::max(O::subs(O::bit_xor(d, s), limit), O::zero());
  return O::bit_xor(r, s);
}

template <class O, class T>
typename O::V v_average(typename O::V a, typename O::V b) {
  return O::template srai<1>(O::adds(O::adds(a, b), O::set1(Format<T>::average_round)));
}

template <class O, class T>
void simd_average(T* out, const T* a, const T* b, int count) {
  using IO = Io<O, T>;
  int i = 0;
  for (; i + O::lanes <= count; i += O::lanes) IO::store(out + i, v_average<O, T>(IO::load(a + i), IO::load(b + i)));
  average_span(out, a, b, i, count);
}

template <class O, class T>
void simd_adaptive(T* out, const T* up, const T* mid, const T* down, int count) {
  using IO = Io<O, T>;
  constexpr int nb = Format<T>::neighbour;
  // The first `nb` elements have no left neighbour, so the element loop does them, using the
  // element itself instead. The min covers rows shorter than that.
  const int head = std::min(nb, count);
  adaptive_span(out, up, mid, down, count, 0, head);
  int i = head;
  const auto round = O::set1(Format<T>::adaptive_round);
  // The extra `nb` leaves room for the load at `i + nb`. With 8 lanes, nb = 4 and count = 20, one
  // vector covers 4..11 and the element loop finishes 12..19.
  for (; i + O::lanes + nb <= count; i += O::lanes) {
    const auto g = IO::load(mid + i);
    const auto u = IO::load(up + i);
    const auto d = IO::load(down + i);
    const auto m = v_average<O, T>(u, d);
    const auto d0 = v_magnitude<O>(O::subs(g, m));
    // A neighbour further from the discarded value than the plain average is replaced by that
    // average; on a tie the neighbour stays.
    auto pick = [&](typename O::V n) { return O::select(O::gt(v_magnitude<O>(O::subs(g, n)), d0), m, n); };
    auto sum = O::adds(round, pick(IO::load(up + i - nb)));
    sum = O::adds(sum, pick(IO::load(down + i - nb)));
    sum = O::adds(sum, pick(IO::load(up + i + nb)));
    sum = O::adds(sum, pick(IO::load(down + i + nb)));
    // Halving here gives the four side neighbours a weight of 1/8 each and the two direct ones
    // 1/4. The rounding term was added before both shifts, so 4 amounts to one half.
    sum = O::adds(O::template srai<1>(sum), pick(u));
    sum = O::adds(sum, pick(d));
    IO::store(out + i, O::template srai<2>(sum));
  }
  adaptive_span(out, up, mid, down, count, i, count);
}

template <class O, class T>
void simd_automatic(T* out, const T* e0, const T* e1, const T* e2, const T* e3, const T* e4, const T* p0, const T* p2,
                    const T* p4, int count) {
  using IO = Io<O, T>;
  int i = 0;
  for (; i + O::lanes <= count; i += O::lanes) {
    const auto v1 = IO::load(e1 + i), v2 = IO::load(e2 + i), v3 = IO::load(e3 + i), q2 = IO::load(p2 + i);
    const auto tc = O::max(v_structure<O>(IO::load(e0 + i), v1, v2, v3, IO::load(e4 + i)), O::zero());
    const auto tp = O::max(v_structure<O>(IO::load(p0 + i), v1, q2, v3, IO::load(p4 + i)), O::zero());
    const auto dt = O::template srai<1>(v_magnitude<O>(O::subs(v2, q2)));
    // The more the column continues a gradient, or the more e2 and p2 differ, the closer the
    // result is held to `m`. With e1 = e3 = 100, e2 = 140 and p2 = 100, dt is 20 and t - m is 20,
    // so the result is 100.
    const auto limit = O::max(O::max(tc, tp), dt);
    const auto m = v_average<O, T>(v1, v3);
    const auto t = v_average<O, T>(v2, q2);
    IO::store(out + i, O::adds(m, v_soften<O>(O::subs(t, m), limit)));
  }
  automatic_span(out, e0, e1, e2, e3, e4, p0, p2, p4, i, count);
}

template <class O, class T>
void simd_stripe(T* out, const T* y0, const T* x1, const T* y2, const T* x3, const T* y4, int count) {
  using IO = Io<O, T>;
  const auto round = O::set1(Format<T>::stripe_round);
  int i = 0;
  for (; i + O::lanes <= count; i += O::lanes) {
    const auto a1 = IO::load(x1 + i), a2 = IO::load(y2 + i), a3 = IO::load(x3 + i);
    const auto m = O::template srai<2>(O::adds(O::adds(O::adds(a1, O::adds(a2, a2)), a3), round));
    // The column goes in bottom to top as in stripe_element; equal samples count as non-negative
    // differences, so reversing it could change the result.
    const auto limit = O::max(O::template srai<1>(v_structure<O>(IO::load(y4 + i), a3, a2, a1, IO::load(y0 + i))), O::zero());
    IO::store(out + i, O::adds(m, v_soften<O>(O::subs(a2, m), limit)));
  }
  stripe_span(out, y0, x1, y2, x3, y4, i, count);
}

template <class O, class T>
void simd_measure(const T* g1, const T* g2, const T* g3, const T* g4, const T* p2, const T* p4, int count,
                  const MeasureThresholds& t, RowCounts& counts) {
  using IO = Io<O, T>;
  // 16-bit lane counters are emptied before they could reach 32768.
  constexpr int kFlushEvery = 16384;
  // Lane parity equals `i & 1` because `i` starts at 0 and advances by an even lane count.
  const auto k = O::pair(t.moving[0], t.moving[1]);
  const auto z = O::pair(t.comb[0], t.comb[1]);
  int i = 0;
  while (i + O::lanes <= count) {
    auto ns = O::zero(), na = O::zero(), nb = O::zero();
    // A lane gains at most 1 per round, so it holds at most 16384 when it is flushed.
    for (int n = 0; n < kFlushEvery && i + O::lanes <= count; ++n, i += O::lanes) {
      const auto a1 = IO::load(g1 + i), a2 = IO::load(g2 + i), a3 = IO::load(g3 + i), b2 = IO::load(p2 + i);
      const auto moving = O::gt(v_magnitude<O>(O::subs(a2, b2)), k);
      const auto s = O::template srai<15>(O::subs(a2, a3));
      const auto kg = O::max(O::bit_xor(O::subs(a1, a2), s), O::bit_xor(O::subs(a3, IO::load(g4 + i)), s));
      const auto sp = O::template srai<15>(O::subs(b2, a3));
      const auto kp = O::max(O::bit_xor(O::subs(a1, b2), sp), O::bit_xor(O::subs(a3, IO::load(p4 + i)), sp));
      // Masks are -1 where true, so subtracting one counts up.
      ns = O::sub(ns, moving);
      // Keeps moving lanes whose `kg` is not above `z`, the vector form of `kg <= z` after the
      // early return in measure_element.
      na = O::sub(na, O::and_not(O::gt(kg, z), moving));
      nb = O::sub(nb, O::and_not(O::gt(kp, z), moving));
    }
    counts.moving += O::sum_lanes(ns);
    counts.combed += O::sum_lanes(na);
    counts.combed_paired += O::sum_lanes(nb);
  }
  measure_span(g1, g2, g3, g4, p2, p4, i, count, t, counts);
}

template <class O, class T>
FieldRowKernels<T> simd_row_kernels() {
  return {&simd_average<O, T>, &simd_adaptive<O, T>, &simd_automatic<O, T>, &simd_stripe<O, T>, &simd_measure<O, T>};
}

}  // namespace
}  // namespace zenfir::deinterlace
