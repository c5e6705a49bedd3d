// SSE2 resize kernels. Vertical kernels run over whole rows of samples with a plain tail;
// horizontal ones handle one source pixel (doubling) or two output pixels (halving, fractional
// step) per step. A step's 128-bit loads and stores reach a few samples beyond the pixels it
// works on, so the last steps of a row, whose reach would leave the row, go to the plain
// kernels.

#include <emmintrin.h>

#include "filters/resize_kernels.h"

namespace zenfir::resize_detail {

namespace {

// Set by make_sse2_resize_kernels before any kernel of this table can be called.
const ResizeKernels* g_plain = nullptr;

inline __m128i load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Fetches four samples: one pixel and the first sample of the next, which callers leave to be
// overwritten.
inline __m128i load64(const std::int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store(std::int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store64(std::int16_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// 3v saturated: each partial sum keeps the sign, so this is the clamped product.
inline __m128i triple(__m128i v) { return _mm_adds_epi16(_mm_adds_epi16(v, v), v); }
// Doubling twice with saturation gives the clamped 4v, so 8192 and above end at 32767 even after
// the 2 is added.
inline __m128i taper(__m128i v) {
  const __m128i v2 = _mm_adds_epi16(v, v);
  return _mm_adds_epi16(_mm_adds_epi16(v2, v2), _mm_set1_epi16(2));
}

void double_h(const std::int16_t* s, std::int16_t* out, int w) {
  // Lanes 0-2 make out[2x] from (s[x - 1], s[x]); lanes 3-5 make out[2x + 1] from (s[x + 1], s[x]).
  const __m128i first = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
  const __m128i two = _mm_set1_epi16(2);
  // Pixel x reads 8 samples from s[x] and writes 8 from out[2x]: the last pixel would read
  // 2 samples past the replicated edge pixel and write 2 past the row.
  int x = 0;
  for (; x + 1 < w; ++x) {
    const __m128i v = load(s + 3 * (x - 1));  // s[x-1] s[x] ..
    const __m128i u = load(s + 3 * x);        // s[x] s[x+1] ..
    const __m128i side = _mm_or_si128(_mm_and_si128(first, v), _mm_andnot_si128(first, u));
    const __m128i mid = _mm_or_si128(_mm_and_si128(first, u), _mm_andnot_si128(first, v));
    store(out + 6 * x, _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(side, triple(mid)), two), 2));
  }
  if (x < w) g_plain->double_h(s + 3 * x, out + 6 * x, w - x);
}

void halve_h(const std::int16_t* s, std::int16_t* out, int n) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i low3 = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
  // Outputs x, x + 1 read 8 samples from s[2x + 2] and write 8 from out[x]: both stay in the
  // rows while a third output follows.
  int x = 0;
  for (; x + 3 <= n; x += 2) {
    const __m128i a = load(s + 6 * x), b = load(s + 6 * x + 6);
    const __m128i ra = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(a, _mm_srli_si128(a, 6)), one), 1);
    const __m128i rb = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(b, _mm_srli_si128(b, 6)), one), 1);
    store(out + 3 * x, _mm_or_si128(_mm_and_si128(ra, low3), _mm_slli_si128(_mm_and_si128(rb, low3), 6)));
  }
  if (x < n) g_plain->halve_h(s + 6 * x, out + 3 * x, n - x);
}

// Puts tap k of both outputs into one register, low half for x0 and high half for x1, matching the
// weight lanes of TapPair. With x0 = 10, x1 = 11 and k = 1 it loads pixels 11 and 12.
inline __m128i pixel_pair(const std::int16_t* s, int x0, int x1, int k) {
  return _mm_unpacklo_epi64(load64(s + 3 * (x0 + k)), load64(s + 3 * (x1 + k)));
}

void fraction_h(const std::int16_t* s, std::int16_t* out, const TapPair* taps, int n) {
  if (n <= 0) return;
  // A pair reads 4 samples from each of its pixels x .. x + 2, so one pixel and a sample past
  // the third tap; the last source pixel the row holds is the one the last output reaches.
  const TapPair& last = taps[(n - 1) / 2];
  const int last_x = (n - 1) % 2 ? last.x1 : last.x0;
  const int reach = last_x + (last.w[2][4 * ((n - 1) % 2)] != 0 ? 2 : 1);
  // The pair's second store writes a sample of the output after it, so a pair runs here only
  // while another output follows.
  int j = 0;
  for (; j + 2 < n && taps[j / 2].x1 + 3 <= reach; j += 2) {
    const TapPair& p = taps[j / 2];
    const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(p.w[0]));
    const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(p.w[1]));
    const __m128i w2 = _mm_load_si128(reinterpret_cast<const __m128i*>(p.w[2]));
    const __m128i a = taper(pixel_pair(s, p.x0, p.x1, 0));
    const __m128i b = taper(pixel_pair(s, p.x0, p.x1, 1));
    const __m128i c = taper(pixel_pair(s, p.x0, p.x1, 2));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(b, w1), _mm_mulhi_epi16(a, w0)), _mm_mulhi_epi16(c, w2));
    store64(out + 3 * j, sum);
    store64(out + 3 * j + 3, _mm_srli_si128(sum, 8));
  }
  if (j < n) g_plain->fraction_h(s, out + 3 * j, taps + j / 2, n - j);
}

}  // namespace

// Vertical kernels: 8 samples per step, the rest through the plain kernels.
namespace {

void double_v(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes) {
  const __m128i two = _mm_set1_epi16(2);
  int i = 0;
  for (; i + 8 <= lanes; i += 8)
    store(out + i, _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(load(a + i), triple(load(b + i))), two), 2));
  // For 20 lanes the loop covers samples 0-15 and the plain kernel 16-19, with the same rounding
  // and saturation.
  if (i < lanes) g_plain->double_v(a + i, b + i, out + i, lanes - i);
}

void halve_v(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes) {
  const __m128i one = _mm_set1_epi16(1);
  int i = 0;
  for (; i + 8 <= lanes; i += 8)
    store(out + i, _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(load(a + i), load(b + i)), one), 1));
  if (i < lanes) g_plain->halve_v(a + i, b + i, out + i, lanes - i);
}

void fraction_v(const std::int16_t* r0, const std::int16_t* r1, const std::int16_t* r2, int w0, int w1, int w2,
                std::int16_t* out, int lanes) {
  const __m128i k0 = _mm_set1_epi16(static_cast<std::int16_t>(w0)), k1 = _mm_set1_epi16(static_cast<std::int16_t>(w1));
  int i = 0;
  // Keeps r2 untouched when the third tap has no weight; the choice is made once, outside the
  // loop.
  if (w2 == 0) {
    for (; i + 8 <= lanes; i += 8)
      store(out + i, _mm_add_epi16(_mm_mulhi_epi16(taper(load(r1 + i)), k1), _mm_mulhi_epi16(taper(load(r0 + i)), k0)));
  } else {
    const __m128i k2 = _mm_set1_epi16(static_cast<std::int16_t>(w2));
    for (; i + 8 <= lanes; i += 8) {
      // Multiplying before adding keeps the plain kernel's truncation of each tap, so both give
      // the same values.
      const __m128i sum = _mm_add_epi16(_mm_mulhi_epi16(taper(load(r1 + i)), k1), _mm_mulhi_epi16(taper(load(r0 + i)), k0));
      store(out + i, _mm_add_epi16(sum, _mm_mulhi_epi16(taper(load(r2 + i)), k2)));
    }
  }
  if (i < lanes) g_plain->fraction_v(r0 + i, r1 + i, r2 + i, w0, w1, w2, out + i, lanes - i);
}

}  // namespace

ResizeKernels make_sse2_resize_kernels() {
  // Static because g_plain keeps its address after this function returns.
  static const ResizeKernels plain = make_plain_resize_kernels();
  g_plain = &plain;
  return {KernelLevel::sse2, &double_h, &halve_h, &fraction_h, &double_v, &halve_v, &fraction_v};
}

}  // namespace zenfir::resize_detail
