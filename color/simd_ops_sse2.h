/*
 * Wraps SSE2 intrinsics under the names of the 256-bit set, so the kernel templates can be built
 * for a single 8-pixel block from the same source. Pixels pass through unaligned loads and stores,
 * while constants use aligned loads and must sit on 16-byte boundaries. No state is kept.
 */
#pragma once

// 128-bit operations for the SIMD templates (one block per register). The `stride` of the
// loads and stores is the distance to the next block, unused here.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace zenfir::simd {

// Needs no Narrow type: with kBlocks at 1, SimdRows sends the remainder to its own tail functions.
struct Sse2Ops {
  using V = __m128i;
  static constexpr int kBlocks = 1;
  // Without alignr, the same join of hi and lo can be made by combining bsrli<n>(lo) and bslli<16
  // - n>(hi) with or_.
  static constexpr bool kAlignr = false;  // SSSE3

  static V zero() { return _mm_setzero_si128(); }
  static V set1_16(std::int16_t v) { return _mm_set1_epi16(v); }
  static V load_const(const std::int16_t* lanes) { return _mm_load_si128(reinterpret_cast<const V*>(lanes)); }
  static V load_const_bytes(const std::uint8_t* bytes) { return _mm_load_si128(reinterpret_cast<const V*>(bytes)); }
  static V load16(const void* p, std::ptrdiff_t) { return _mm_loadu_si128(static_cast<const V*>(p)); }
  static V load8(const void* p, std::ptrdiff_t) { return _mm_loadl_epi64(static_cast<const V*>(p)); }
  // Reads exactly four bytes, so p may point at the last four of a buffer.
  static V load4(const void* p, std::ptrdiff_t) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  }
  static void store16(void* p, std::ptrdiff_t, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
  static void store8(void* p, std::ptrdiff_t, V v) { _mm_storel_epi64(static_cast<V*>(p), v); }

  // Wraps on overflow, 32767 + 1 giving -32768, whereas adds16 stops at 32767.
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V adds16(V a, V b) { return _mm_adds_epi16(a, b); }
  // Keeps the upper 16 bits of the signed product, as fixed::mulhi does: 16384 * 8 = 131072 gives
  // 2, and -1 * 1 gives -1, not 0.
  static V mulhi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V min_u8(V a, V b) { return _mm_min_epu8(a, b); }
  static V max_u8(V a, V b) { return _mm_max_epu8(a, b); }
  static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
  // Saturates to 16 bits: 40000 becomes 32767.
  static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V unpackhi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
  // Shift counts and shuffle masks are template arguments because these intrinsics want
  // compile-time constants.
  template <int n> static V bsrli(V v) { return _mm_srli_si128(v, n); }
  template <int n> static V bslli(V v) { return _mm_slli_si128(v, n); }
  template <int n> static V srli64(V v) { return _mm_srli_epi64(v, n); }
  template <int n> static V slli64(V v) { return _mm_slli_epi64(v, n); }
  template <int n> static V slli16(V v) { return _mm_slli_epi16(v, n); }
  // Keeps the sign and rounds down: -5 shifted by 1 gives -3.
  template <int n> static V srai16(V v) { return _mm_srai_epi16(v, n); }
  template <int n> static V srai32(V v) { return _mm_srai_epi32(v, n); }
  template <int imm> static V shuffle32(V v) { return _mm_shuffle_epi32(v, imm); }
  template <int imm> static V shufflelo(V v) { return _mm_shufflelo_epi16(v, imm); }
  template <int imm> static V shufflehi(V v) { return _mm_shufflehi_epi16(v, imm); }
};

}  // namespace zenfir::simd
