// AVX2 neighbourhood row kernels: sixteen 16-bit lanes. Compiled with -mavx2 and used only
// when the processor has AVX2.

#include <immintrin.h>

#include "filters/neighbour_scalar.h"
#include "filters/temporal_body.h"

namespace zenfir::neighbour {
namespace {

struct Avx2Ops {
  using V = __m256i;
  // Parameter lanes repeat every 48 elements, so sixteen at a time start at lane 0, 16 or 32 and
  // never straddle the wrap.
  static constexpr int lanes = 16;
  // The unaligned form is needed because neighbours lie dx × step elements away: 3 elements are 6
  // bytes, off any 32-byte boundary.
  static V load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(std::int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  // The cast keeps the low 16 bits, so 65535 fills the lanes with the same pattern as -1.
  static V set1(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static V zero() { return _mm256_setzero_si256(); }
  static V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
  static V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
  static V subus(V a, V b) { return _mm256_subs_epu16(a, b); }
  static V addus(V a, V b) { return _mm256_adds_epu16(a, b); }
  static V bit_xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V sign(V a) { return _mm256_srai_epi16(a, 15); }
  static V min(V a, V b) { return _mm256_min_epi16(a, b); }
  static V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  template <int N>
  static V srai(V a) { return _mm256_srai_epi16(a, N); }
  template <int N>
  static V slli(V a) { return _mm256_slli_epi16(a, N); }
};

}  // namespace

}  // namespace zenfir::neighbour

namespace zenfir::temporal {

// The temporal rows run on the same operations record, so a change to Avx2Ops reaches both filter
// families.
TemporalKernels make_avx2_temporal_kernels() { return {KernelLevel::avx2, temporal_row<neighbour::Avx2Ops>}; }

}  // namespace zenfir::temporal

namespace zenfir::neighbour {

NeighbourKernels make_avx2_neighbour_kernels() { return {KernelLevel::avx2, dispatch_row<Avx2Ops>}; }

}  // namespace zenfir::neighbour
