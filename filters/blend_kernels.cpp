/*
 * Mixes two runs of samples lane by lane with 12-bit fixed-point weights, once in plain C++ and
 * once with SSE2. The vector loops round the same way and hand their leftover lanes to the plain
 * functions, so for t from 0 to 4096 both give identical results. Callers reach the functions
 * through a table picked by kernel level.
 */
#include "filters/blend_kernels.h"

#include <emmintrin.h>

namespace zenfir {

namespace {

constexpr int kOpaque = 4096;

template <class T>
void blend_plain(const T* under, const T* over, T* out, int lanes, int t) {
  // t weighs the lower sample: 0 gives `over` unchanged, 4096 gives `under`.
  const int w = kOpaque - t;
  // Adding half of 4096 rounds to nearest, halves upwards: 10 and 13 at t = 2048 sum to 47104
  // (11.5) and give 12.
  for (int i = 0; i < lanes; ++i) out[i] = static_cast<T>((under[i] * t + over[i] * w + 2048) >> 12);
}

void blend_int16_plain(const std::int16_t* under, const std::int16_t* over, std::int16_t* out, int lanes, int t) {
  blend_plain(under, over, out, lanes, t);
}
void blend_bytes_plain(const std::uint8_t* under, const std::uint8_t* over, std::uint8_t* out, int lanes, int t) {
  blend_plain(under, over, out, lanes, t);
}

// Pairs (under, over) times (t, 4096 − t) summed in 32 bits: a convex combination, so the
// packed result never saturates.
inline __m128i blend8(__m128i u, __m128i o, __m128i weights, __m128i round) {
  // Interleaving puts each under beside its over, so one madd yields the whole weighted sum per
  // lane.
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, o), weights), round), 12);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, o), weights), round), 12);
  return _mm_packs_epi32(lo, hi);
}

__m128i weights_of(int t) {
  // t sits in the low half because the unpack puts `under` there; t = 1024 gives 0x0C000400.
  return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(kOpaque - t) << 16 | static_cast<std::uint32_t>(t)));
}

void blend_int16_sse2(const std::int16_t* under, const std::int16_t* over, std::int16_t* out, int lanes, int t) {
  const __m128i weights = weights_of(t);
  const __m128i round = _mm_set1_epi32(2048);
  int i = 0;
  for (; i + 8 <= lanes; i += 8) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), blend8(u, o, weights, round));
  }
  // At most 7 lanes remain, too few for a full load: 19 lanes leave 3.
  blend_int16_plain(under + i, over + i, out + i, lanes - i, t);
}

void blend_bytes_sse2(const std::uint8_t* under, const std::uint8_t* over, std::uint8_t* out, int lanes, int t) {
  const __m128i weights = weights_of(t);
  const __m128i round = _mm_set1_epi32(2048);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= lanes; i += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over + i));
    // Zero-extended bytes stay non-negative in the signed 16-bit multiply.
    const __m128i lo = blend8(_mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(o, zero), weights, round);
    const __m128i hi = blend8(_mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(o, zero), weights, round);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  blend_bytes_plain(under + i, over + i, out + i, lanes - i, t);
}

}  // namespace

const BlendKernels& plain_blend_kernels() {
  static const BlendKernels k{KernelLevel::plain, blend_int16_plain, blend_bytes_plain};
  return k;
}

const BlendKernels& sse2_blend_kernels() {
  static const BlendKernels k{KernelLevel::sse2, blend_int16_sse2, blend_bytes_sse2};
  return k;
}

const BlendKernels& blend_kernels_for(KernelLevel level) {
  // Every level except plain gets SSE2.
  return level == KernelLevel::plain ? plain_blend_kernels() : sse2_blend_kernels();
}

}  // namespace zenfir
