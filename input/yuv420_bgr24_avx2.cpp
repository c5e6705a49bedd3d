// Compiled with -mavx2; runs only where yuv420_bgr_fast_row() found AVX2.

#include "input/yuv420_bgr24.h"

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace zenfir {

namespace {

using V = __m256i;

// A block is 32 pixels: luma bytes 0-15 in the low 128-bit half of a register, 16-31 in the
// high half. Luma is widened by multiply-adds into its even and its odd pixels, so that the
// word of chroma sample j lines up with both of its pixels (2j and 2j + 1) and no chroma term
// has to be duplicated; a multiply-add also runs beside the byte shuffles instead of
// competing with them. After packing, each half holds the bytes of its 16 pixels as
// (even pixels, odd pixels) per component, and byte shuffles put them into B, G, R order.
//
// The 48 output bytes of a half are three 16-byte parts. The shuffles build three registers
// whose halves are (low half's part 0, high half's part 1), (part 1, part 2) and (part 2,
// part 0): the third is output bytes 32..63 as they stand, and the other two give the rest
// either by overlapping stores (cached) or by two cross-lane permutes (aligned streaming
// stores, which cannot overlap).

// Byte i of part `k` of a half from component `comp`, packed as (even pixels, odd pixels).
constexpr std::int8_t part_byte(int comp, int k, int i) {
  const int n = 16 * k + i, pixel = n / 3;
  return static_cast<std::int8_t>(n % 3 == comp ? (pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2) : -1);
}

// The shuffle controls of the three registers (halves: part (0, 1), (1, 2), (2, 0)) for each
// component, worked out once at compile time.
using ControlTable = std::array<std::array<std::array<std::int8_t, 32>, 3>, 3>;
constexpr ControlTable control_table() {
  constexpr int kParts[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  ControlTable t{};
  for (int r = 0; r < 3; ++r)
    for (int comp = 0; comp < 3; ++comp)
      for (int i = 0; i < 16; ++i) {
        t[r][comp][i] = part_byte(comp, kParts[r][0], i);
        t[r][comp][16 + i] = part_byte(comp, kParts[r][1], i);
      }
  return t;
}
constexpr ControlTable kControls = control_table();

struct Controls {
  V m[3][3];  // [register][component]
};

Controls controls() {
  Controls c;
  for (int r = 0; r < 3; ++r)
    for (int comp = 0; comp < 3; ++comp)
      c.m[r][comp] = _mm256_loadu_si256(reinterpret_cast<const V*>(kControls[r][comp].data()));
  return c;
}

struct Constants {
  V y_offset, y, u_to_b, u_to_g, v_to_g, v_to_r, chroma_offset, even, odd;
  Controls shuffles;
};

Constants constants(const Yuv420BgrCoefficients& c) {
  return {_mm256_set1_epi16(c.y_offset), _mm256_set1_epi16(c.y),      _mm256_set1_epi16(c.u_to_b),
          _mm256_set1_epi16(c.u_to_g),   _mm256_set1_epi16(c.v_to_g), _mm256_set1_epi16(c.v_to_r),
          _mm256_set1_epi16(1024),       _mm256_set1_epi16(8),        _mm256_set1_epi16(8 << 8),
          controls()};
}

struct Parts {
  V p01, p12, p20;
};

inline V gather(const Controls& s, int r, V b, V g, V r_) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, s.m[r][0]), _mm256_shuffle_epi8(g, s.m[r][1])),
                         _mm256_shuffle_epi8(r_, s.m[r][2]));
}

inline Parts block(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, const Constants& k) {
  // 8 x chroma - 1024, sample j of 16 in word j (pixels 2j and 2j + 1 of the block).
  auto chroma = [&k](const std::uint8_t* p) {
    return _mm256_sub_epi16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 3),
                            k.chroma_offset);
  };
  const V us = chroma(u), vs = chroma(v);
  const V blue = _mm256_mulhi_epi16(us, k.u_to_b);
  const V red = _mm256_mulhi_epi16(vs, k.v_to_r);
  const V green = _mm256_adds_epi16(_mm256_mulhi_epi16(us, k.u_to_g), _mm256_mulhi_epi16(vs, k.v_to_g));
  const V luma = _mm256_loadu_si256(reinterpret_cast<const V*>(y));
  // 8 x luma of the even and of the odd pixels; the offset is a wrapping subtraction.
  const V even = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_maddubs_epi16(luma, k.even), k.y_offset), k.y);
  const V odd = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_maddubs_epi16(luma, k.odd), k.y_offset), k.y);
  auto plane = [&](V term) { return _mm256_packus_epi16(_mm256_adds_epi16(even, term), _mm256_adds_epi16(odd, term)); };
  const V b = plane(blue), g = plane(green), r = plane(red);
  return {gather(k.shuffles, 0, b, g, r), gather(k.shuffles, 1, b, g, r), gather(k.shuffles, 2, b, g, r)};
}

// 96 bytes at `out` without cross-lane moves: each store writes its high half where it
// belongs, and a later store overwrites the low half that does not.
inline void store_cached(std::uint8_t* out, const Parts& p) {
  _mm256_storeu_si256(reinterpret_cast<V*>(out + 64), p.p12);
  _mm256_storeu_si256(reinterpret_cast<V*>(out + 48), p.p01);
  _mm256_storeu_si256(reinterpret_cast<V*>(out + 32), p.p20);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(p.p01));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(p.p12));
}

// 96 bytes at a 32-byte aligned `out`, bypassing the cache.
inline void store_streaming(std::uint8_t* out, const Parts& p) {
  _mm256_stream_si256(reinterpret_cast<V*>(out), _mm256_permute2x128_si256(p.p01, p.p12, 0x20));
  _mm256_stream_si256(reinterpret_cast<V*>(out + 32), p.p20);
  _mm256_stream_si256(reinterpret_cast<V*>(out + 64), _mm256_permute2x128_si256(p.p01, p.p12, 0x31));
}

template <bool Streaming>
void row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* bgr, int width,
         const Yuv420BgrCoefficients& c) {
  const Constants k = constants(c);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const Parts p = block(y + x, u + x / 2, v + x / 2, k);
    if constexpr (Streaming)
      store_streaming(bgr + 3 * x, p);
    else
      store_cached(bgr + 3 * x, p);
  }
  if (x < width) {
    // The last pixels through a local block, so that nothing past the rows is touched.
    const int n = width - x, chroma = (n + 1) / 2;
    alignas(32) std::uint8_t ly[32] = {}, lu[16] = {}, lv[16] = {}, out[96];
    std::memcpy(ly, y + x, static_cast<std::size_t>(n));
    std::memcpy(lu, u + x / 2, static_cast<std::size_t>(chroma));
    std::memcpy(lv, v + x / 2, static_cast<std::size_t>(chroma));
    store_cached(out, block(ly, lu, lv, k));
    std::memcpy(bgr + 3 * x, out, static_cast<std::size_t>(3 * n));
  }
}

}  // namespace

void yuv420_bgr_row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* bgr,
                         int width, const Yuv420BgrCoefficients& c) {
  row<false>(y, u, v, bgr, width, c);
}

void yuv420_bgr_row_avx2_streaming(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                   std::uint8_t* bgr, int width, const Yuv420BgrCoefficients& c) {
  row<true>(y, u, v, bgr, width, c);
}

}  // namespace zenfir
