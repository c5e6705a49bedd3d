#pragma once

// The neighbourhood row kernels over an operations record `O` (16-bit lanes): the scalar
// record (one lane) makes the plain kernel and every vector kernel's row end, so all give the
// same values.

#include <cstdint>
#include <iterator>
#include <utility>

#include "filters/neighbour_kernels.h"

namespace zenfir::neighbour {
namespace {

struct Offset {
  int dx, dy;
};

// The neighbourhoods in raster order; index = range.
inline constexpr Offset kRange0[] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
inline constexpr Offset kRange1[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
inline constexpr Offset kRange2[] = {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1},
                                     {2, -1},  {-2, 0}, {-1, 0}, {1, 0},   {2, 0},   {-2, 1}, {-1, 1},
                                     {0, 1},   {1, 1},  {2, 1},  {-1, 2},  {0, 2},   {1, 2}};
inline constexpr Offset kRange3[] = {
    {-1, -3}, {0, -3}, {1, -3}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-3, -1}, {-2, -1}, {-1, -1}, {0, -1},
    {1, -1},  {2, -1}, {3, -1}, {-3, 0},  {-2, 0},  {-1, 0}, {1, 0},  {2, 0},  {3, 0},   {-3, 1},  {-2, 1},  {-1, 1},
    {0, 1},   {1, 1},  {2, 1},  {3, 1},   {-2, 2},  {-1, 2}, {0, 2},  {1, 2},  {2, 2},   {-1, 3},  {0, 3},   {1, 3}};

template <int R>
constexpr const auto& neighbourhood() {
  if constexpr (R == 0) return kRange0;
  else if constexpr (R == 1) return kRange1;
  else if constexpr (R == 2) return kRange2;
  else return kRange3;
}

template <class O>
struct Body {
  using V = typename O::V;

  static V at(const std::int16_t* const* rows, int i, int step, Offset o) { return O::load(rows[3 + o.dy] + i + o.dx * step); }

  // The weight a -u 2(a -u t) equals min(a, 2t -u a) for every magnitude a (0..32767) while
  // t <= 16383 (thresholds reach 1024): one operation less per neighbour.
  static V weighted(V n, V q, V t2) {
    const V d = O::subs(n, q);
    const V s = O::sign(d);
    const V a = O::bit_xor(d, s);
    return O::bit_xor(O::min(a, O::subus(t2, a)), s);
  }

  // The neighbours written out one by one (a fold in raster order): their offsets become
  // constants of the loads and the sum keeps its one order.
  template <int R, std::size_t... J>
  static V noise_sum(V acc, V q, V t2, const std::int16_t* const* rows, int i, int step, std::index_sequence<J...>) {
    constexpr const auto& n = neighbourhood<R>();
    ((acc = O::adds(acc, weighted(at(rows, i, step, n[J]), q, t2))), ...);
    return acc;
  }

  template <int R>
  static V noise(V q, const std::int16_t* const* rows, int i, int step, const NeighbourParams& p) {
    const V t = O::load(p.threshold + i % kLanes);
    const V acc = noise_sum<R>(O::set1(p.bias), q, O::adds(t, t), rows, i, step,
                               std::make_index_sequence<std::size(neighbourhood<R>())>());
    return O::adds(q, O::mulhi(acc, O::set1(p.k)));
  }

  // The neighbourhood mean of blur and sharpen.
  template <int R, bool Yuy2>
  static V mean(const std::int16_t* const* rows, int i, int step) {
    const auto& n = neighbourhood<R>();
    if constexpr (Yuy2) {
      V sum = O::zero();
      for (const Offset o : n) sum = O::adds(sum, at(rows, i, step, o));
      if constexpr (R == 0) return O::template srai<2>(O::adds(sum, O::set1(2)));
      else if constexpr (R == 1) return O::template srai<3>(O::adds(sum, O::set1(4)));
      else if constexpr (R == 2) return O::mulhi(O::adds(sum, O::set1(10)), O::set1(3276));
      else return O::mulhi(O::adds(sum, O::set1(18)), O::set1(1820));
    } else {
      constexpr int group = R == 0 ? 4 : R == 1 ? 4 : R == 2 ? 5 : 6;
      constexpr int shift = R == 0 ? 2 : R == 1 ? 3 : R == 2 ? 2 : 3;
      V total = O::zero();
      for (int g = 0; g < static_cast<int>(std::size(n)) / group; ++g) {
        V sum = O::zero();
        for (int j = 0; j < group; ++j) sum = O::adds(sum, at(rows, i, step, n[g * group + j]));
        total = O::adds(total, O::template srai<shift>(sum));
      }
      if constexpr (R == 2) return O::mulhi(total, O::set1(13107));
      else if constexpr (R == 3) return O::mulhi(total, O::set1(14563));
      else return total;
    }
  }

  template <int R, bool Yuy2, bool Sharpen>
  static V unsharp(V q, const std::int16_t* const* rows, int i, int step, const NeighbourParams& p) {
    const V d = O::subs(mean<R, Yuy2>(rows, i, step), q);
    const V s = O::sign(d);
    const V a = O::bit_xor(d, s);
    const V b = O::subus(O::addus(a, O::load(reinterpret_cast<const std::int16_t*>(p.low) + i % kLanes)),
                         O::load(reinterpret_cast<const std::int16_t*>(p.high) + i % kLanes));
    const V r = O::template slli<2>(O::bit_xor(b, s));
    const V t = O::mulhi(r, O::set1(p.k));
    if constexpr (Sharpen) return O::subs(q, t);
    else return O::adds(q, t);
  }

  template <int R, Kind K, bool Yuy2>
  static V one(const std::int16_t* const* rows, int i, int step, const NeighbourParams& p) {
    const V q = O::load(rows[3] + i);
    if constexpr (K == Kind::noise) return noise<R>(q, rows, i, step, p);
    else return unsharp<R, Yuy2, K == Kind::sharpen>(q, rows, i, step, p);
  }
};

}  // namespace
}  // namespace zenfir::neighbour
