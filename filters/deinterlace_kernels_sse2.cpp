// SSE2 deinterlace row kernels: eight 16-bit lanes.

#include <emmintrin.h>

#include "filters/deinterlace_kernels.h"

namespace zenfir::deinterlace {
namespace {

// Operations record for the shared kernel templates on 128-bit registers. Loads and stores are
// unaligned because the kernels also load at offsets such as `i - nb`, and each byte access
// touches exactly eight bytes, one per lane.
struct Sse2Ops {
  using V = __m128i;
  static constexpr int lanes = 8;
  static V load16(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store16(std::int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V load8(const std::uint8_t* p) {
    // Loads just eight bytes; interleaving them with zero bytes widens them to lanes of 0..255.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  // Packs with saturation to 0..255 and writes the low half, so nothing past the eighth byte is
  // overwritten.
  static void store8(std::uint8_t* p, V v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v)); }
  static V zero() { return _mm_setzero_si128(); }
  static V set1(std::int16_t v) { return _mm_set1_epi16(v); }
  // Even lanes `even`, odd lanes `odd`.
  static V pair(std::int16_t even, std::int16_t odd) {
    return _mm_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(even) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(odd)) << 16)));
  }
  static V adds(V a, V b) { return _mm_adds_epi16(a, b); }
  static V subs(V a, V b) { return _mm_subs_epi16(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
  // The first operand is the inverted one: ~a & b.
  static V and_not(V a, V b) { return _mm_andnot_si128(a, b); }
  static V max(V a, V b) { return _mm_max_epi16(a, b); }
  static V min(V a, V b) { return _mm_min_epi16(a, b); }
  static V gt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  // Bitwise choice, since SSE2 has no blend instruction. Each mask lane must be all ones or all
  // zeros, or bits of `a` and `b` would mix.
  static V select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
  template <int k>
  static V srai(V v) { return _mm_srai_epi16(v, k); }
  // Pairs of signed lanes become four 32-bit sums. The first shuffle swaps the 64-bit halves and
  // the second swaps neighbours, so the lowest element ends up holding the total.
  static std::uint32_t sum_lanes(V v) {
    const V s = _mm_madd_epi16(v, _mm_set1_epi16(1));
    const V t = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    const V u = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(u));
  }
};

}  // namespace
}  // namespace zenfir::deinterlace

#include "filters/deinterlace_simd_body.h"

namespace zenfir::deinterlace {

DeinterlaceKernels make_sse2_deinterlace_kernels() {
  return {KernelLevel::sse2, simd_row_kernels<Sse2Ops, std::int16_t>(), simd_row_kernels<Sse2Ops, std::uint8_t>()};
}

}  // namespace zenfir::deinterlace
