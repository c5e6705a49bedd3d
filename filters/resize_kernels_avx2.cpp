// AVX2 resize kernels (compiled with -mavx2, used only when the processor has AVX2): the
// vertical steps over 16 samples at a time; horizontal steps stay with SSE2. Nothing here is
// shared inline code, and tails go to the plain kernels through their table.

#include <immintrin.h>

#include "filters/resize_kernels.h"

namespace zenfir::resize_detail {

namespace {

// Table for the row tails. make_avx2_resize_kernels sets it before handing out any kernel, and the
// table it points to must outlive them all.
const ResizeKernels* g_plain = nullptr;

inline __m256i load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(std::int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i triple(__m256i v) { return _mm256_adds_epi16(_mm256_adds_epi16(v, v), v); }
// 4v + 2 with saturation at each addition: 8191 gives 32766, while 8192 already stops at 32767.
inline __m256i taper(__m256i v) {
  const __m256i v2 = _mm256_adds_epi16(v, v);
  return _mm256_adds_epi16(_mm256_adds_epi16(v2, v2), _mm256_set1_epi16(2));
}

// The sum saturates before the shift, so results stay within -8192..8191.
void double_v(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes) {
  const __m256i two = _mm256_set1_epi16(2);
  int i = 0;
  for (; i + 16 <= lanes; i += 16)
    store(out + i, _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(load(a + i), triple(load(b + i))), two), 2));
  // The last 0 to 15 samples go to the plain kernel, so nothing past lanes is read or written.
  if (i < lanes) g_plain->double_v(a + i, b + i, out + i, lanes - i);
}

void halve_v(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes) {
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= lanes; i += 16)
    store(out + i, _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(load(a + i), load(b + i)), one), 1));
  if (i < lanes) g_plain->halve_v(a + i, b + i, out + i, lanes - i);
}

// mulhi drops 16 bits, so the factor 4 and a weight of 16384 together make 1.0. Samples 100 and
// 200 at 8192 each give 50 + 100 = 150.
void fraction_v(const std::int16_t* r0, const std::int16_t* r1, const std::int16_t* r2, int w0, int w1, int w2,
                std::int16_t* out, int lanes) {
  const __m256i k0 = _mm256_set1_epi16(static_cast<std::int16_t>(w0));
  const __m256i k1 = _mm256_set1_epi16(static_cast<std::int16_t>(w1));
  int i = 0;
  // With a zero third weight r2 is never read, neither here nor in the plain tail.
  if (w2 == 0) {
    for (; i + 16 <= lanes; i += 16)
      store(out + i,
            _mm256_add_epi16(_mm256_mulhi_epi16(taper(load(r1 + i)), k1), _mm256_mulhi_epi16(taper(load(r0 + i)), k0)));
  } else {
    const __m256i k2 = _mm256_set1_epi16(static_cast<std::int16_t>(w2));
    for (; i + 16 <= lanes; i += 16) {
      // With weights up to 16384 each product lies in -8192..8191, so the additions need no
      // saturation.
      const __m256i sum =
          _mm256_add_epi16(_mm256_mulhi_epi16(taper(load(r1 + i)), k1), _mm256_mulhi_epi16(taper(load(r0 + i)), k0));
      store(out + i, _mm256_add_epi16(sum, _mm256_mulhi_epi16(taper(load(r2 + i)), k2)));
    }
  }
  if (i < lanes) g_plain->fraction_v(r0 + i, r1 + i, r2 + i, w0, w1, w2, out + i, lanes - i);
}

}  // namespace

ResizeKernels make_avx2_resize_kernels(const ResizeKernels& sse2, const ResizeKernels& plain) {
  g_plain = &plain;
  // Copying the SSE2 table keeps its three horizontal kernels; level and the vertical ones are
  // then replaced.
  ResizeKernels k = sse2;
  k.level = KernelLevel::avx2;
  k.double_v = &double_v;
  k.halve_v = &halve_v;
  k.fraction_v = &fraction_v;
  return k;
}

}  // namespace zenfir::resize_detail
