// SSE2 neighbourhood row kernels: eight 16-bit lanes.

#include <emmintrin.h>

#include "filters/neighbour_scalar.h"
#include "filters/temporal_body.h"

namespace zenfir::neighbour {
namespace {

// Must offer the same operations with the same results as the other records, since the row
// templates are written once over all of them.
struct Sse2Ops {
  using V = __m128i;
  static constexpr int lanes = 8;
  static V load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(std::int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V set1(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static V zero() { return _mm_setzero_si128(); }
  static V adds(V a, V b) { return _mm_adds_epi16(a, b); }
  static V subs(V a, V b) { return _mm_subs_epi16(a, b); }
  // Unsigned saturation suits the low and high limits, which range up to 65535: 10 - 20 stops at 0
  // instead of wrapping to 65526.
  static V subus(V a, V b) { return _mm_subs_epu16(a, b); }
  static V addus(V a, V b) { return _mm_adds_epu16(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V sign(V a) { return _mm_srai_epi16(a, 15); }
  // The comparison is signed: a lane holding 0xFFFF counts as -1 and is less than 0.
  static V min(V a, V b) { return _mm_min_epi16(a, b); }
  static V mulhi(V a, V b) { return _mm_mulhi_epi16(a, b); }
  // The shift count is a template argument because the intrinsic takes it as an immediate, fixed
  // at compile time.
  template <int N>
  static V srai(V a) { return _mm_srai_epi16(a, N); }
  template <int N>
  static V slli(V a) { return _mm_slli_epi16(a, N); }
};

}  // namespace

}  // namespace zenfir::neighbour

namespace zenfir::temporal {

TemporalKernels make_sse2_temporal_kernels() { return {KernelLevel::sse2, temporal_row<neighbour::Sse2Ops>}; }

}  // namespace zenfir::temporal

namespace zenfir::neighbour {

NeighbourKernels make_sse2_neighbour_kernels() { return {KernelLevel::sse2, dispatch_row<Sse2Ops>}; }

}  // namespace zenfir::neighbour
