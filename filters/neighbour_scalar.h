/*
 * Turns one per-element formula, Body::one, into complete row kernels for any operations record.
 * dispatch_row maps the runtime kind, range and mode to a template instance, vector_row covers the
 * row in whole vectors, and scalar_span finishes it with ScalarOps. The unnamed namespace gives
 * each including source its own copies, so code built with AVX2 flags cannot be linked into the
 * plain or SSE2 kernels.
 */
#pragma once

// The one-lane operations record: the plain kernel, and the vector kernels' row ends.

#include <algorithm>
#include <cstdint>

#include "color/fixed_point.h"
#include "filters/neighbour_body.h"

namespace zenfir::neighbour {
namespace {

struct ScalarOps {
  using V = std::int16_t;
  static constexpr int lanes = 1;
  static V load(const std::int16_t* p) { return *p; }
  static void store(std::int16_t* p, V v) { *p = v; }
  static V set1(int v) { return static_cast<V>(v); }
  static V zero() { return 0; }
  static V adds(V a, V b) { return fixed::adds(a, b); }
  // The difference is taken in int, so -32768 - 1 reaches sat16 as -32769, not wrapped.
  static V subs(V a, V b) { return fixed::sat16(a - b); }
  static V subus(V a, V b) {
    // Both operands are read as unsigned: -1 counts as 65535, and 3 - 5 gives 0.
    const int d = static_cast<std::uint16_t>(a) - static_cast<std::uint16_t>(b);
    return static_cast<V>(static_cast<std::uint16_t>(std::max(d, 0)));
  }
  static V addus(V a, V b) {
    const int s = static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b);
    return static_cast<V>(static_cast<std::uint16_t>(std::min(s, 65535)));
  }
  static V bit_xor(V a, V b) { return static_cast<V>(a ^ b); }
  // A mask of all ones for negative values, matching the vector records' arithmetic shift by 15.
  static V sign(V a) { return static_cast<V>(a < 0 ? -1 : 0); }
  static V min(V a, V b) { return std::min(a, b); }
  static V mulhi(V a, V b) { return fixed::mulhi(a, b); }
  template <int N>
  static V srai(V a) { return static_cast<V>(a >> N); }
  // Shifting the unsigned value drops the bits above 16 as the vector shift does: 0x4001 shifted
  // by 2 gives 4.
  template <int N>
  static V slli(V a) { return static_cast<V>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) << N)); }
};

template <int R, Kind K, bool Yuy2>
void scalar_span(std::int16_t* out, const std::int16_t* const* rows, int from, int count, int step, const NeighbourParams& p) {
  // i stays the position in the whole row, not in the remainder, so it still selects the right
  // parameter lane.
  for (int i = from; i < count; ++i) out[i] = Body<ScalarOps>::one<R, K, Yuy2>(rows, i, step, p);
}

template <class O, int R, Kind K, bool Yuy2>
void vector_row(std::int16_t* out, const std::int16_t* const* rows, int count, int step, const NeighbourParams& p) {
  int i = 0;
  // Lane offsets stay inside the parameter lanes: kLanes is a multiple of every vector width.
  // The two element steps the filters use are constants of their own loops.
  const auto run = [&](int s) {
    // Only whole vectors are stored, so nothing lands past count: with 100 elements and 16 lanes,
    // i stops at 96 and scalar_span does the last four.
    for (; i + O::lanes <= count; i += O::lanes) O::store(out + i, Body<O>::template one<R, K, Yuy2>(rows, i, s, p));
  };
  if (step == 3)
    run(3);
  else if (step == 4)
    run(4);
  else
    run(step);
  scalar_span<R, K, Yuy2>(out, rows, i, count, step, p);
}

// The row kernel of the params' kind, range and mode over the operations record O.
template <class O>
void dispatch_row(std::int16_t* out, const std::int16_t* const* rows, int count, int step, const NeighbourParams& p) {
  auto by_range = [&]<Kind K, bool Y>() {
    switch (p.range) {
      case 0: return vector_row<O, 0, K, Y>(out, rows, count, step, p);
      case 1: return vector_row<O, 1, K, Y>(out, rows, count, step, p);
      case 2: return vector_row<O, 2, K, Y>(out, rows, count, step, p);
      // Any other value runs as range 3, which reads up to 3 × step elements beyond both row ends.
      default: return vector_row<O, 3, K, Y>(out, rows, count, step, p);
    }
  };
  switch (p.kind) {
    // p.yuy2 is not consulted for noise; its YUY2 difference arrives through p.bias, the starting
    // sum.
    case Kind::noise: return by_range.template operator()<Kind::noise, false>();
    case Kind::blur:
      return p.yuy2 ? by_range.template operator()<Kind::blur, true>() : by_range.template operator()<Kind::blur, false>();
    case Kind::sharpen:
      return p.yuy2 ? by_range.template operator()<Kind::sharpen, true>()
                    : by_range.template operator()<Kind::sharpen, false>();
  }
}

}  // namespace
}  // namespace zenfir::neighbour
