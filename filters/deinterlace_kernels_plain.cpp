// Plain deinterlace row kernels: one element at a time.

#include "filters/deinterlace_scalar.h"

namespace zenfir::deinterlace {
namespace {

template <class T>
void plain_average(T* out, const T* a, const T* b, int count) {
  average_span(out, a, b, 0, count);
}
template <class T>
void plain_adaptive(T* out, const T* up, const T* mid, const T* down, int count) {
  // `count` goes in twice: first as the row length, which decides whether a right neighbour
  // exists, then as the end of the loop.
  adaptive_span(out, up, mid, down, count, 0, count);
}
template <class T>
void plain_automatic(T* out, const T* e0, const T* e1, const T* e2, const T* e3, const T* e4, const T* p0,
                     const T* p2, const T* p4, int count) {
  automatic_span(out, e0, e1, e2, e3, e4, p0, p2, p4, 0, count);
}
template <class T>
void plain_stripe(T* out, const T* y0, const T* x1, const T* y2, const T* x3, const T* y4, int count) {
  stripe_span(out, y0, x1, y2, x3, y4, 0, count);
}
template <class T>
void plain_measure(const T* g1, const T* g2, const T* g3, const T* g4, const T* p2, const T* p4, int count,
                   const MeasureThresholds& t, RowCounts& counts) {
  // Starting at 0 keeps `i & 1` in step with the even and odd thresholds. The results are added to
  // `counts`, which is not cleared here.
  measure_span(g1, g2, g3, g4, p2, p4, 0, count, t, counts);
}

template <class T>
FieldRowKernels<T> plain_row_kernels() {
  // Positional, in the same order as simd_row_kernels: average, adaptive, automatic, stripe,
  // measure.
  return {&plain_average<T>, &plain_adaptive<T>, &plain_automatic<T>, &plain_stripe<T>, &plain_measure<T>};
}

}  // namespace

DeinterlaceKernels make_plain_deinterlace_kernels() {
  // The 16-bit (YC48) set comes before the byte (YUY2) set, as in the SIMD factories.
  return {KernelLevel::plain, plain_row_kernels<std::int16_t>(), plain_row_kernels<std::uint8_t>()};
}

}  // namespace zenfir::deinterlace
