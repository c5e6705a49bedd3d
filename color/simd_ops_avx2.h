/*
 * Wraps AVX2 intrinsics under the names the kernel templates call, so one kernel source can
 * process two 8-pixel blocks at once. Loads put the first block in the low 128-bit half and the
 * second in the high half; arithmetic, packs, unpacks and shuffles then work within each half, and
 * the stores split the halves again. No data crosses between halves, so each half gives what the
 * 128-bit operations give for its block.
 */
#pragma once

// 256-bit operations for the SIMD templates: two independent blocks, one per 128-bit half,
// the second `stride` bytes after the first. Only for files compiled with -mavx2.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace zenfir::simd {

// NarrowRows is the row driver for the remainder. SimdRows calls its static functions by name, so
// it must offer the same set.
template <class NarrowRows>
struct Avx2Ops {
  using V = __m256i;
  using Narrow = NarrowRows;
  static constexpr int kBlocks = 2;
  // Tells the templates that alignr exists here; Sse2Ops has no such member, so code must test
  // this flag before naming it.
  static constexpr bool kAlignr = true;

  // The cast leaves the upper half undefined until the insert sets it.
  static V both(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }
  static const char* at(const void* p, std::ptrdiff_t stride) { return static_cast<const char*>(p) + stride; }

  static V zero() { return _mm256_setzero_si256(); }
  static V set1_16(std::int16_t v) { return _mm256_set1_epi16(v); }
  // Repeats one 16-byte constant in both halves. The load requires lanes to be 16-byte aligned.
  static V load_const(const std::int16_t* lanes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
  }
  static V load_const_bytes(const std::uint8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  static V load16(const void* p, std::ptrdiff_t stride) {
    // At stride 16 the blocks touch, so one 32-byte load reads the same bytes as the two loads
    // below.
    if (stride == 16) return _mm256_loadu_si256(static_cast<const V*>(p));
    return both(_mm_loadu_si128(static_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(at(p, stride))));
  }
  static V load8(const void* p, std::ptrdiff_t stride) {
    return both(_mm_loadl_epi64(static_cast<const __m128i*>(p)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(p, stride))));
  }
  // Reads four bytes per block at any alignment; the other 12 bytes of each half become zero.
  static V load4(const void* p, std::ptrdiff_t stride) {
    std::int32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, at(p, stride), 4);
    return both(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
  }
  static void store16(void* p, std::ptrdiff_t stride, V v) {
    if (stride == 16) return _mm256_storeu_si256(static_cast<V*>(p), v);
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<char*>(p) + stride), _mm256_extracti128_si256(v, 1));
  }
  // Writes the low 8 bytes of each half and leaves the gap alone: with stride 24, bytes 0 to 7 and
  // 24 to 31.
  static void store8(void* p, std::ptrdiff_t stride, V v) {
    _mm_storel_epi64(static_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<char*>(p) + stride), _mm256_extracti128_si256(v, 1));
  }

  static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V adds16(V a, V b) { return _mm256_adds_epi16(a, b); }
  static V mulhi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static V min_u8(V a, V b) { return _mm256_min_epu8(a, b); }
  static V max_u8(V a, V b) { return _mm256_max_epu8(a, b); }
  // Saturates signed words to 0..255 (-5 to 0, 300 to 255). Each half holds its 8 bytes from a,
  // then its 8 from b, so the register as a whole is not a followed by b.
  static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
  static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  static V unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
  // Bytes n.. of the 32-byte concatenation hi:lo, per 128-bit half.
  template <int n> static V alignr(V hi, V lo) { return _mm256_alignr_epi8(hi, lo, n); }
  // Counts bytes, not bits, and shifts in zeros within each half.
  template <int n> static V bsrli(V v) { return _mm256_bsrli_epi128(v, n); }
  template <int n> static V bslli(V v) { return _mm256_bslli_epi128(v, n); }
  template <int n> static V srli64(V v) { return _mm256_srli_epi64(v, n); }
  template <int n> static V slli64(V v) { return _mm256_slli_epi64(v, n); }
  template <int n> static V slli16(V v) { return _mm256_slli_epi16(v, n); }
  template <int n> static V srai16(V v) { return _mm256_srai_epi16(v, n); }
  template <int n> static V srai32(V v) { return _mm256_srai_epi32(v, n); }
  template <int imm> static V shuffle32(V v) { return _mm256_shuffle_epi32(v, imm); }
  template <int imm> static V shufflelo(V v) { return _mm256_shufflelo_epi16(v, imm); }
  template <int imm> static V shufflehi(V v) { return _mm256_shufflehi_epi16(v, imm); }
};

}  // namespace zenfir::simd
