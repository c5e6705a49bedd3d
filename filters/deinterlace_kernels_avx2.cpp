// AVX2 deinterlace row kernels: sixteen 16-bit lanes. Compiled with -mavx2 and used only when
// the processor has AVX2.

#include <immintrin.h>

#include "filters/deinterlace_kernels.h"

namespace zenfir::deinterlace {
namespace {

// Operations record plugged into the shared kernel templates, which advance by `lanes` elements
// and expect comparison masks of 0 or -1 per lane. Bytes are widened on load, so both sample types
// share the same 16-bit arithmetic.
struct Avx2Ops {
  using V = __m256i;
  static constexpr int lanes = 16;
  static V load16(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store16(std::int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V load8(const std::uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
  // Packing the two 128-bit halves as separate operands keeps the lanes in order; a 256-bit pack
  // works within each half and would interleave them. Values saturate to 0..255.
  static void store8(std::uint8_t* p, V v) {
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
  }
  static V zero() { return _mm256_setzero_si256(); }
  static V set1(std::int16_t v) { return _mm256_set1_epi16(v); }
  static V pair(std::int16_t even, std::int16_t odd) {
    // The uint16_t casts stop a negative `even` from sign-extending over `odd`: even = -1, odd = 2
    // gives 0x0002FFFF.
    return _mm256_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(even) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(odd)) << 16)));
  }
  static V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
  static V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V bit_xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V and_not(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V max(V a, V b) { return _mm256_max_epi16(a, b); }
  static V min(V a, V b) { return _mm256_min_epi16(a, b); }
  static V gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  // `a` where the mask is set. The blend takes its second operand there, hence the swapped
  // arguments.
  static V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
  template <int k>
  static V srai(V v) { return _mm256_srai_epi16(v, k); }
  // Multiplying by 1 adds neighbouring lanes into eight 32-bit sums, then folded to four, two and
  // one. Lanes are read as signed, so a counter must stay below 32768.
  static std::uint32_t sum_lanes(V v) {
    const V s = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(t));
  }
};

}  // namespace
}  // namespace zenfir::deinterlace

#include "filters/deinterlace_simd_body.h"

namespace zenfir::deinterlace {

DeinterlaceKernels make_avx2_deinterlace_kernels() {
  return {KernelLevel::avx2, simd_row_kernels<Avx2Ops, std::int16_t>(), simd_row_kernels<Avx2Ops, std::uint8_t>()};
}

}  // namespace zenfir::deinterlace
