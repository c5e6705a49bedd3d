/*
 * Unpacks 4:2:0 planes into packed YUY2 rows: yuv420_rows_to_yuy2() clips the asked rows to the
 * picture and hands each to the given row function, and the SSE2 row leaves its last pixels to the
 * plain one.
 */
#include "input/yuv420_yuy2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace zenfir {

void yuv420_yuy2_row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* yuy2,
                           int width) {
  for (int x = 0; x < width; x += 2, yuy2 += 4) {
    yuy2[0] = y[x];
    yuy2[1] = u[x / 2];
    // At width 5 the last pair, x = 4, is Y4 U2 Y4 V2: luma 5 does not exist.
    yuy2[2] = y[x + 1 < width ? x + 1 : x];
    yuy2[3] = v[x / 2];
  }
}

void yuv420_yuy2_row_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* yuy2,
                          int width) {
  int x = 0;
  // 16 pixels: 16 luma and 8 of each chroma in, 32 bytes out.
  for (; x + 16 <= width; x += 16) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    // Interleaving first gives U0 V0 U1 V1 and so on, so interleaving luma with that yields Y0 U0
    // Y1 V0.
    const __m128i chroma = _mm_unpacklo_epi8(cb, cr);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yuy2 + 2 * x), _mm_unpacklo_epi8(luma, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yuy2 + 2 * x + 16), _mm_unpackhi_epi8(luma, chroma));
  }
  // x is a multiple of 16 here, so x / 2 is the exact chroma position.
  if (x < width) yuv420_yuy2_row_plain(y + x, u + x / 2, v + x / 2, yuy2 + 2 * x, width - x);
}

void yuv420_rows_to_yuy2(const Yuv420Planes& planes, int width, int height, int first, int count, std::uint8_t* image,
                         std::size_t stride, Yuv420Yuy2Row row) {
  if (width <= 0 || count <= 0) return;
  // Width 5 uses 12 bytes.
  const std::size_t used = 4 * ((static_cast<std::size_t>(width) + 1) / 2);
  const int last = std::min(height, first + count);
  for (int r = std::max(first, 0); r < last; ++r) {
    std::uint8_t* out = image + static_cast<std::size_t>(r) * stride;
    // r / 2 gives rows 6 and 7 the same chroma row 3.
    row(planes.y + r * planes.y_stride, planes.u + (r / 2) * planes.u_stride, planes.v + (r / 2) * planes.v_stride, out,
        width);
    if (stride > used) std::memset(out + used, 0, stride - used);
  }
}

}  // namespace zenfir
