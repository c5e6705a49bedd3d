// Compiled with -mavx2; runs only where yuv420_bgr_fast_row() found AVX2.

#include "input/yuv420_bgr24.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace zenfir {

namespace {

using V = __m256i;

// Byte i of output part k (bytes 16k..16k+15 of a 16-pixel group) from component `comp`.
constexpr std::array<std::int8_t, 32> part_of(int comp, int k) {
  std::array<std::int8_t, 32> m{};
  for (int i = 0; i < 16; ++i) {
    const int n = 16 * k + i;
    m[i] = m[16 + i] = static_cast<std::int8_t>(n % 3 == comp ? n / 3 : -1);
  }
  return m;
}

struct PartMasks {
  V m[3][3];  // [part][component]
};

PartMasks part_masks() {
  PartMasks p;
  for (int k = 0; k < 3; ++k)
    for (int comp = 0; comp < 3; ++comp) {
      const auto m = part_of(comp, k);
      p.m[k][comp] = _mm256_loadu_si256(reinterpret_cast<const V*>(m.data()));
    }
  return p;
}

V part(const PartMasks& p, int k, V b, V g, V r) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, p.m[k][0]), _mm256_shuffle_epi8(g, p.m[k][1])),
                         _mm256_shuffle_epi8(r, p.m[k][2]));
}

struct Constants {
  V y_offset, y, u_to_b, u_to_g, v_to_g, v_to_r, chroma_offset;
  PartMasks masks;
};

// 32 pixels: 32 luma bytes, 16 of each chroma, 96 bytes out.
inline void block(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* out,
                  const Constants& k) {
  const V us = _mm256_sub_epi16(
      _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), 3),
      k.chroma_offset);
  const V vs = _mm256_sub_epi16(
      _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), 3),
      k.chroma_offset);
  // Chroma sample j of the register serves pixels 2j and 2j + 1; after the duplication the low
  // words hold pixels 0-7 | 16-23 and the high ones 8-15 | 24-31, the order the luma bytes
  // take when they are widened in place.
  const V blue = _mm256_mulhi_epi16(us, k.u_to_b);
  const V red = _mm256_mulhi_epi16(vs, k.v_to_r);
  const V green = _mm256_adds_epi16(_mm256_mulhi_epi16(us, k.u_to_g), _mm256_mulhi_epi16(vs, k.v_to_g));
  const V luma = _mm256_loadu_si256(reinterpret_cast<const V*>(y));
  const V zero = _mm256_setzero_si256();
  const V y_lo = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(luma, zero), 3), k.y_offset), k.y);
  const V y_hi = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(luma, zero), 3), k.y_offset), k.y);
  auto plane = [&](V term) {
    return _mm256_packus_epi16(_mm256_adds_epi16(y_lo, _mm256_unpacklo_epi16(term, term)),
                               _mm256_adds_epi16(y_hi, _mm256_unpackhi_epi16(term, term)));
  };
  // Bytes of pixels 0-15 in the low half, 16-31 in the high half.
  const V b = plane(blue), g = plane(green), r = plane(red);
  const V p0 = part(k.masks, 0, b, g, r), p1 = part(k.masks, 1, b, g, r), p2 = part(k.masks, 2, b, g, r);
  _mm256_storeu_si256(reinterpret_cast<V*>(out), _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(reinterpret_cast<V*>(out + 32), _mm256_permute2x128_si256(p2, p0, 0x30));
  _mm256_storeu_si256(reinterpret_cast<V*>(out + 64), _mm256_permute2x128_si256(p1, p2, 0x31));
}

}  // namespace

void yuv420_bgr_row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* bgr,
                         int width, const Yuv420BgrCoefficients& c) {
  const Constants k{_mm256_set1_epi16(c.y_offset), _mm256_set1_epi16(c.y),      _mm256_set1_epi16(c.u_to_b),
                    _mm256_set1_epi16(c.u_to_g),   _mm256_set1_epi16(c.v_to_g), _mm256_set1_epi16(c.v_to_r),
                    _mm256_set1_epi16(1024),       part_masks()};
  int x = 0;
  for (; x + 32 <= width; x += 32) block(y + x, u + x / 2, v + x / 2, bgr + 3 * x, k);
  if (x < width) {
    // The last pixels through a local block, so that nothing past the rows is touched.
    const int n = width - x, chroma = (n + 1) / 2;
    alignas(32) std::uint8_t ly[32] = {}, lu[16] = {}, lv[16] = {}, out[96];
    std::memcpy(ly, y + x, static_cast<std::size_t>(n));
    std::memcpy(lu, u + x / 2, static_cast<std::size_t>(chroma));
    std::memcpy(lv, v + x / 2, static_cast<std::size_t>(chroma));
    block(ly, lu, lv, out, k);
    std::memcpy(bgr + 3 * x, out, static_cast<std::size_t>(3 * n));
  }
}

}  // namespace zenfir
