/*
 * Splits packed YUY2 rows into separate luma and chroma planes. Each SSE2 function handles whole
 * blocks and passes the rest of the row to its plain twin, so both must keep giving the same
 * bytes. The two chroma versions share split_chroma; the pair version averages its two rows first.
 */
#include "yuy2_planes.h"

#include <emmintrin.h>

namespace mp4_output {
namespace {

// The unaligned forms are used, so neither rows nor planes need 16-byte alignment.
__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen U and sixteen V of 32 pixels (64 YUY2 bytes).
void split_chroma(__m128i p0, __m128i p1, __m128i p2, __m128i p3, std::uint8_t* u, std::uint8_t* v) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  // Y U Y V ... keeps U V U V ... as 16-bit lanes.
  const __m128i uv0 = _mm_packus_epi16(_mm_srli_epi16(p0, 8), _mm_srli_epi16(p1, 8));
  const __m128i uv1 = _mm_packus_epi16(_mm_srli_epi16(p2, 8), _mm_srli_epi16(p3, 8));
  // Each 16-bit lane now holds U in its low byte and V in its high byte. Masking or shifting
  // leaves values of at most 255, so the saturating pack never alters one.
  store(u, _mm_packus_epi16(_mm_and_si128(uv0, low), _mm_and_si128(uv1, low)));
  store(v, _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)));
}

}  // namespace

void yuy2_luma_row_plain(const std::uint8_t* yuy2, std::uint8_t* luma, int width) {
  for (int x = 0; x < width; ++x) luma[x] = yuy2[x * 2];
}

void yuy2_luma_row_sse2(const std::uint8_t* yuy2, std::uint8_t* luma, int width) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  int x = 0;
  // The bound keeps loads and stores inside the row: at width 70 four rounds do 64 pixels and the
  // plain row does 6.
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_and_si128(load(yuy2 + 2 * x), low);
    const __m128i b = _mm_and_si128(load(yuy2 + 2 * x + 16), low);
    store(luma + x, _mm_packus_epi16(a, b));
  }
  yuy2_luma_row_plain(yuy2 + 2 * x, luma + x, width - x);
}

void yuy2_chroma_row_plain(const std::uint8_t* yuy2, std::uint8_t* u, std::uint8_t* v, int width) {
  for (int x = 0; x < width / 2; ++x) {
    u[x] = yuy2[x * 4 + 1];
    v[x] = yuy2[x * 4 + 3];
  }
}

void yuy2_chroma_row_sse2(const std::uint8_t* yuy2, std::uint8_t* u, std::uint8_t* v, int width) {
  const int pairs = width / 2;
  int x = 0;
  // One round takes 16 pairs, which is 64 source bytes. Width 70 has 35 pairs: 32 are done here,
  // and the remaining 3 go on as a width of 6.
  for (; x + 16 <= pairs; x += 16) {
    const std::uint8_t* in = yuy2 + 4 * x;
    split_chroma(load(in), load(in + 16), load(in + 32), load(in + 48), u + x, v + x);
  }
  yuy2_chroma_row_plain(yuy2 + 4 * x, u + x, v + x, 2 * (pairs - x));
}

void yuy2_chroma_pair_plain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* u, std::uint8_t* v,
                            int width) {
  for (int x = 0; x < width / 2; ++x) {
    // The sum is computed as int, so 255 + 255 + 1 does not wrap. Values 10 and 13 give 24 >> 1 =
    // 12.
    u[x] = static_cast<std::uint8_t>((a[x * 4 + 1] + b[x * 4 + 1] + 1) >> 1);
    v[x] = static_cast<std::uint8_t>((a[x * 4 + 3] + b[x * 4 + 3] + 1) >> 1);
  }
}

// The rounded byte average gives the plain row's (a + b + 1) >> 1; luma bytes are averaged
// too but dropped.
void yuy2_chroma_pair_sse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* u, std::uint8_t* v,
                           int width) {
  const int pairs = width / 2;
  int x = 0;
  for (; x + 16 <= pairs; x += 16) {
    const std::uint8_t* ra = a + 4 * x;
    const std::uint8_t* rb = b + 4 * x;
    split_chroma(_mm_avg_epu8(load(ra), load(rb)), _mm_avg_epu8(load(ra + 16), load(rb + 16)),
                 _mm_avg_epu8(load(ra + 32), load(rb + 32)), _mm_avg_epu8(load(ra + 48), load(rb + 48)), u + x, v + x);
  }
  yuy2_chroma_pair_plain(a + 4 * x, b + 4 * x, u + x, v + x, 2 * (pairs - x));
}

}  // namespace mp4_output
