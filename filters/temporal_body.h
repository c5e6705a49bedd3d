#pragma once

// The temporal row kernel over an operations record `O` (the neighbourhood filters' records,
// filters/neighbour_scalar.h and the SIMD files): one body, so every variant does the same
// steps. Elements whose horizontal neighbours lie outside the row go through the bounded
// scalar path.

#include "filters/neighbour_scalar.h"
#include "filters/temporal_kernels.h"

namespace zenfir::temporal {
namespace {

using neighbour::ScalarOps;

template <class O>
struct TemporalBody {
  using V = typename O::V;
  static V four(const FrameRows& f, int i, int step) {
    return O::adds(O::adds(O::adds(O::load(f.mid + i - step), O::load(f.mid + i + step)), O::load(f.below + i)),
                   O::load(f.above + i));
  }
  static V one(const TemporalRows& r, int i, int step, const TemporalParams& p, V around) {
    const V q = O::load(r.current.mid + i);
    const V t = O::load(p.threshold + i % kLanes);
    V acc = O::zero();
    for (int j = 0; j < r.other_count; ++j) {
      const FrameRows& f = r.others[j];
      const V d = O::subs(O::load(f.mid + i), q);
      const V s = O::sign(d);
      const V a = O::bit_xor(d, s);
      const V g = O::subs(four(f, i, step), around);
      const V k = O::bit_xor(g, O::sign(g));
      const V e = O::adds(O::subus(a, t), O::subus(k, t));
      const V rr = O::subus(a, O::adds(e, e));
      acc = O::adds(acc, O::bit_xor(rr, s));
    }
    acc = O::adds(acc, O::set1(p.bias));
    return O::adds(q, O::mulhi(acc, O::set1(p.k)));
  }
  static V inner(const TemporalRows& r, int i, int step, const TemporalParams& p) {
    return one(r, i, step, p, four(r.current, i, step));
  }
};

// The bounded path: a horizontal neighbour outside [0, count) is 0.
inline std::int16_t bounded_four(const FrameRows& f, int i, int step, int count) {
  const std::int16_t left = i - step >= 0 ? f.mid[i - step] : 0;
  const std::int16_t right = i + step < count ? f.mid[i + step] : 0;
  return ScalarOps::adds(ScalarOps::adds(ScalarOps::adds(left, right), f.below[i]), f.above[i]);
}

inline std::int16_t bounded_one(const TemporalRows& r, int i, int step, int count, const TemporalParams& p) {
  using S = ScalarOps;
  const std::int16_t q = r.current.mid[i];
  const std::int16_t t = p.threshold[i % kLanes];
  const std::int16_t around = bounded_four(r.current, i, step, count);
  std::int16_t acc = 0;
  for (int j = 0; j < r.other_count; ++j) {
    const FrameRows& f = r.others[j];
    const std::int16_t d = S::subs(f.mid[i], q);
    const std::int16_t s = S::sign(d);
    const std::int16_t a = S::bit_xor(d, s);
    const std::int16_t g = S::subs(bounded_four(f, i, step, count), around);
    const std::int16_t k = S::bit_xor(g, S::sign(g));
    const std::int16_t e = S::adds(S::subus(a, t), S::subus(k, t));
    const std::int16_t rr = S::subus(a, S::adds(e, e));
    acc = S::adds(acc, S::bit_xor(rr, s));
  }
  acc = S::adds(acc, p.bias);
  return S::adds(q, S::mulhi(acc, p.k));
}

template <class O>
void temporal_row(std::int16_t* out, const TemporalRows& r, int count, int step, const TemporalParams& p) {
  int i = 0;
  // The first vector starts at a whole vector (past the left neighbours of element 0 .. step
  // - 1), so the lanes of every step lie inside the parameter lanes.
  const int first_inner = std::min(O::lanes > step ? O::lanes : step, count);
  for (; i < first_inner; ++i) out[i] = bounded_one(r, i, step, count, p);
  // Vector steps while the right neighbours of all lanes stay inside the row.
  for (; i + O::lanes + step <= count; i += O::lanes) O::store(out + i, TemporalBody<O>::inner(r, i, step, p));
  for (; i < count; ++i) out[i] = bounded_one(r, i, step, count, p);
}

}  // namespace
}  // namespace zenfir::temporal
