#pragma once

// The AVX2 colour kernels in planar form: 16 pixels at a time, pixels 0-7 in the low 128-bit
// half of each register and 8-15 in the high half. The interleaved input is taken apart by
// byte shuffles and blends into one register per component (a plane), each output component
// is then a short sum of mulhi products of whole planes, and the planes are put back together
// the same way. The colour of a YUY2 pair is carried as (c1 of four pairs, c2 of four pairs)
// in one register, so that both colour components share every multiply.
//
// None of these sums can leave the 16-bit range (the conversions' coefficients keep them far
// inside it), so plain additions in any order give the saturating results of the reference.
//
// Costs measured on the target (AMD Zen 3), per cycle: multiplies of every kind (mulhi, mullo,
// multiply-add) 2, on their own pair of pipes; byte shuffles, shifts, packs and unpacks 2, on
// the other pair; additions, logic and word/dword blends 4, on any pipe; saturating additions
// 2; cross-lane permutes and inserts 1, and they hold up the other pipes; loads 2; stores 1,
// whatever their width. So blends are preferred to shuffles, stores to cross-lane permutes,
// and a step that could go to either pair goes to the less loaded one (a shift by 4 as mulhi
// by 4096, bytes widened and scaled in one multiply-add where the layout allows).
//
// Include only from the file compiled with -mavx2: everything here has internal linkage, so no
// AVX2-encoded copy can be picked by the linker for code that runs on other processors.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace zenfir::color_detail {
namespace {
namespace planar {

using V = __m256i;

// A byte-shuffle control for one 128-bit half (-1 = zero), used in both halves.
using Control = std::array<std::int8_t, 16>;

inline V control(const Control& c) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.data())));
}
inline V shuffle(V v, const Control& c) { return _mm256_shuffle_epi8(v, control(c)); }

// A control with its own half for each 128-bit half.
using Control2 = std::array<std::int8_t, 32>;
constexpr Control2 halves(const Control& lo, const Control& hi) {
  Control2 c{};
  for (int i = 0; i < 16; ++i) {
    c[i] = lo[i];
    c[16 + i] = hi[i];
  }
  return c;
}
inline V shuffle(V v, const Control2& c) {
  return _mm256_shuffle_epi8(v, _mm256_loadu_si256(reinterpret_cast<const V*>(c.data())));
}

// A constant the compiler must not see through: a multiply by a power of two stays a multiply
// (it runs beside the shuffles instead of competing with them for the shift pipe).
inline V opaque(V v) {
  __asm__("" : "+x"(v));
  return v;
}

// Words: out[p] = in[src[p]].
constexpr Control word_order(std::array<int, 8> src) {
  Control c{};
  for (int p = 0; p < 8; ++p) {
    c[2 * p] = static_cast<std::int8_t>(2 * src[p]);
    c[2 * p + 1] = static_cast<std::int8_t>(2 * src[p] + 1);
  }
  return c;
}

// Words of the interleaved triplets of 8 pixels: v0 holds words 0-7, v1 8-15, v2 16-23, and
// word 3k + c is component c of pixel k. In the mix of component c, position p holds the
// word of the one vector whose word at p belongs to c; `mix_pixel` says which pixel that is.
constexpr int mix_vector(int c, int p) {
  for (int j = 0; j < 3; ++j)
    if ((8 * j + p) % 3 == c) return j;
  return 0;
}
constexpr int mix_pixel(int c, int p) { return (8 * mix_vector(c, p) + p) / 3; }
// Blend masks: positions of the mix taken from vector j.
constexpr int mix_mask(int c, int j) {
  int m = 0;
  for (int p = 0; p < 8; ++p)
    if (mix_vector(c, p) == j) m |= 1 << p;
  return m;
}
// plane[k] = mix[position of pixel k]
constexpr Control plane_from_mix(int c) {
  std::array<int, 8> src{};
  for (int p = 0; p < 8; ++p) src[mix_pixel(c, p)] = p;
  return word_order(src);
}
// mix[p] = plane[pixel at p]
constexpr Control mix_from_plane(int c) {
  std::array<int, 8> src{};
  for (int p = 0; p < 8; ++p) src[p] = mix_pixel(c, p);
  return word_order(src);
}

// The masks are named constants so that they are immediates in unoptimised builds too.
template <int c>
V gather_mix(V v0, V v1, V v2) {
  constexpr int first = mix_mask(c, 1), second = mix_mask(c, 2);
  return _mm256_blend_epi16(_mm256_blend_epi16(v0, v1, first), v2, second);
}

struct Planes {
  V c0, c1, c2;
};

// --- YC48 triplets (48 int16 for 16 pixels) ---

// Words 0-23 (pixels 0-7) in the low halves, 24-47 in the high halves, each put together from
// two 32-byte loads by a dword blend: loads and blends are cheap here, a cross-lane insert is not.
struct YcWords {
  V v0, v1, v2;
};
[[gnu::always_inline]] inline YcWords load_yc_words(const std::int16_t* p) {
  auto load = [p](int at) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p + at)); };
  const V a = load(0), b = load(8), c = load(16), d = load(24), e = load(32);
  return {_mm256_blend_epi32(a, c, 0xF0), _mm256_blend_epi32(b, d, 0xF0), _mm256_blend_epi32(c, e, 0xF0)};
}

[[gnu::always_inline]] inline Planes yc48_planes(const YcWords& w) {
  static constexpr Control k0 = plane_from_mix(0), k1 = plane_from_mix(1), k2 = plane_from_mix(2);
  return {shuffle(gather_mix<0>(w.v0, w.v1, w.v2), k0), shuffle(gather_mix<1>(w.v0, w.v1, w.v2), k1),
          shuffle(gather_mix<2>(w.v0, w.v1, w.v2), k2)};
}

// Positions of output vector j (words 8j..8j+7) that hold component c.
constexpr int out_mask(int j, int c) {
  int m = 0;
  for (int p = 0; p < 8; ++p)
    if ((8 * j + p) % 3 == c) m |= 1 << p;
  return m;
}

template <int j>
V scatter_mix(V m0, V m1, V m2) {
  constexpr int first = out_mask(j, 1), second = out_mask(j, 2);
  return _mm256_blend_epi16(_mm256_blend_epi16(m0, m1, first), m2, second);
}

// s_j holds output words 8j..8j+7 of pixels 0-7 in its low half and of pixels 8-15 in its high
// half. Putting halves of different registers together would take a cross-lane permute per
// 32 bytes, which here costs more than a store, so the 96 bytes go out in six stores instead:
// each 32-byte store writes one high half where it belongs (and a low half that a later store
// overwrites), then three 16-byte stores write the low halves.
[[gnu::always_inline]] inline void store_yc48(std::int16_t* p, const Planes& s) {
  static constexpr Control k0 = mix_from_plane(0), k1 = mix_from_plane(1), k2 = mix_from_plane(2);
  const V m0 = shuffle(s.c0, k0), m1 = shuffle(s.c1, k1), m2 = shuffle(s.c2, k2);
  const V s0 = scatter_mix<0>(m0, m1, m2), s1 = scatter_mix<1>(m0, m1, m2), s2 = scatter_mix<2>(m0, m1, m2);
  _mm256_storeu_si256(reinterpret_cast<V*>(p + 32), s2);
  _mm256_storeu_si256(reinterpret_cast<V*>(p + 24), s1);
  _mm256_storeu_si256(reinterpret_cast<V*>(p + 16), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(s0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm256_castsi256_si128(s1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm256_castsi256_si128(s2));
}

// --- B, G, R bytes (48 for 16 pixels) ---

// A group of 8 pixels is 24 bytes, more than a 128-bit half holds, so each half sees the group
// through two 16-byte windows: bytes 0..15 (window 0) and 8..23 (window 8). One word blend of
// the two windows collects the 8 bytes of a component in one register (for each component a
// mask exists where no word is wanted from both windows), and one byte shuffle then spreads
// them into words: one blend (any pipe) and one shuffle per plane instead of two shuffles and
// an or.

// Where byte n of the group sits after the word blend `mask` (bit q set: word q from window 8),
// or -1 if the blend drops it.
constexpr int rgb_blend_position(int mask, int n) {
  if (n < 16 && ((mask >> (n / 2)) & 1) == 0) return n;
  if (n >= 8 && ((mask >> ((n - 8) / 2)) & 1) != 0) return n - 8;
  return -1;
}
constexpr int rgb_blend_mask(int c) {
  for (int mask = 0; mask < 256; ++mask) {
    bool all = true;
    for (int k = 0; k < 8; ++k) all = all && rgb_blend_position(mask, 3 * k + c) >= 0;
    if (all) return mask;
  }
  return -1;
}
static_assert(rgb_blend_mask(0) >= 0 && rgb_blend_mask(1) >= 0 && rgb_blend_mask(2) >= 0);

// Component c of the 8 pixels from the blended register, as words: the value itself, or 256
// times it (`high`: the byte goes into the upper half of the word).
constexpr Control rgb_plane(int c, bool high) {
  Control m{};
  for (int k = 0; k < 8; ++k) {
    m[2 * k + (high ? 1 : 0)] = static_cast<std::int8_t>(rgb_blend_position(rgb_blend_mask(c), 3 * k + c));
    m[2 * k + (high ? 0 : 1)] = -1;
  }
  return m;
}

// The two windows of both halves (low half: pixels 0-7, high half: pixels 8-15) from three
// 32-byte loads and two dword blends: w0 holds bytes 0..15 and 24..39, w8 8..23 and 32..47.
struct BgrWindows {
  V w0, w8;
};
[[gnu::always_inline]] inline BgrWindows load_bgr_windows(const std::uint8_t* p) {
  const V a = _mm256_loadu_si256(reinterpret_cast<const V*>(p));
  const V b = _mm256_loadu_si256(reinterpret_cast<const V*>(p + 8));
  const V c = _mm256_loadu_si256(reinterpret_cast<const V*>(p + 16));
  return {_mm256_blend_epi32(a, b, 0xF0), _mm256_blend_epi32(b, c, 0xF0)};
}

template <int c, bool High>
V bgr_plane(const BgrWindows& w) {
  static constexpr Control order = rgb_plane(c, High);
  constexpr int mask = rgb_blend_mask(c);
  return shuffle(_mm256_blend_epi16(w.w0, w.w8, mask), order);
}

// B, G, R of 16 pixels as words: the values themselves, or 256 times them (High).
template <bool High = false>
[[gnu::always_inline]] inline Planes bgr_planes(const BgrWindows& w) {
  return {bgr_plane<0, High>(w), bgr_plane<1, High>(w), bgr_plane<2, High>(w)};
}


// Output bytes [first, first + 16) of a group of 8 pixels (24 bytes; others left zero) from the
// packed (B x8, G x8) or (R x8, R x8).
constexpr Control rgb_bytes(int first, bool from_r) {
  Control m{};
  for (int i = 0; i < 16; ++i) {
    const int n = first + i, k = n / 3, c = n % 3;
    m[i] = -1;
    if (n < 0 || n >= 24) continue;
    if (from_r && c == 2) m[i] = static_cast<std::int8_t>(k);
    if (!from_r && c < 2) m[i] = static_cast<std::int8_t>(8 * c + k);
  }
  return m;
}

// Saturates each plane to 0..255 and stores the 48 bytes without moving data across halves:
// `x` holds bytes 0..15 (low half) and 32..47 (high half), `y` bytes 8..23 and 24..39. x goes
// out at 16 (its high half lands on 32..47) and at 0 (16 bytes), then y at 8 covers 8..39.
[[gnu::always_inline]] inline void store_bgr(std::uint8_t* p, V b, V g, V r) {
  static constexpr Control2 x_bg = halves(rgb_bytes(0, false), rgb_bytes(8, false));
  static constexpr Control2 x_r = halves(rgb_bytes(0, true), rgb_bytes(8, true));
  static constexpr Control2 y_bg = halves(rgb_bytes(8, false), rgb_bytes(0, false));
  static constexpr Control2 y_r = halves(rgb_bytes(8, true), rgb_bytes(0, true));
  const V bg = _mm256_packus_epi16(b, g), rr = _mm256_packus_epi16(r, r);
  const V x = _mm256_or_si256(shuffle(bg, x_bg), shuffle(rr, x_r));
  const V y = _mm256_or_si256(shuffle(bg, y_bg), shuffle(rr, y_r));
  _mm256_storeu_si256(reinterpret_cast<V*>(p + 16), x);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(x));
  _mm256_storeu_si256(reinterpret_cast<V*>(p + 8), y);
}

// --- YUY2 (32 bytes for 16 pixels: 4 pairs per half) ---

inline constexpr Control kYuy2Colour = {1, -1, 5, -1, 9, -1, 13, -1, 3, -1, 7, -1, 11, -1, 15, -1};
// packus(luma x8, (c1 x4, c2 x4)) -> Y0 U Y1 V ...
inline constexpr Control kYuy2Pack = {0, 8, 1, 12, 2, 9, 3, 13, 4, 10, 5, 14, 6, 11, 7, 15};

// (c1 of 4 pairs, c2 of 4 pairs) <-> (c2 .., c1 ..)
inline V swap_halves64(V v) { return _mm256_shuffle_epi32(v, 0x4E); }

inline V set4x2(std::int16_t a, std::int16_t b) { return (_mm256_setr_epi16(a, a, a, a, b, b, b, b, a, a, a, a, b, b, b, b)); }
inline V set1(std::int16_t a) { return (_mm256_set1_epi16(a)); }
inline V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
inline V add(V a, V b) { return _mm256_add_epi16(a, b); }
inline V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
// Unsigned upper half of the product (for values that use all 16 bits, such as 256 x a byte).
inline V mulhu(V a, V b) { return _mm256_mulhi_epu16(a, b); }
// a * 2^n on the multiply pipe.
template <int n>
V times(V a) {
  return _mm256_mullo_epi16(a, opaque(_mm256_set1_epi16(1 << n)));
}
// a >> n (arithmetic, n <= 14) on the multiply pipe: mulhi(a, 2^(16-n)).
template <int n>
V shr_mul(V a) {
  return mulhi(a, _mm256_set1_epi16(static_cast<std::int16_t>(1 << (16 - n))));
}
// Bytes pairs (lo, hi) -> words lo * kl + hi * kh (kl, kh in -128..127).
inline V madd_bytes(V bytes, std::int8_t kl, std::int8_t kh) {
  return _mm256_maddubs_epi16(bytes, _mm256_set1_epi16(static_cast<std::int16_t>((kh << 8) | (kl & 0xFF))));
}
template <int n>
V srai(V v) {
  return _mm256_srai_epi16(v, n);
}
template <int n>
V slli(V v) {
  return _mm256_slli_epi16(v, n);
}
// Each of a pair's words twice: (w0 w1 w2 w3 ..) -> (w0 w0 w1 w1 w2 w2 w3 w3).
inline V per_pixel(V pair_words) { return _mm256_unpacklo_epi16(pair_words, pair_words); }

// The colour words of the even pixels: (cb of pixels 0, 2, 4, 6, cr of the same).
inline V load_even_colour(V v0, V v1, V v2) {
  // cb of pixel 2k is word 6k + 1, cr word 6k + 2: words 1 2 7 | 8 13 14 | 19 20.
  static constexpr Control order = word_order({1, 7, 5, 3, 2, 0, 6, 4});
  const V mix = _mm256_blend_epi16(_mm256_blend_epi16(v0, v1, 0x61), v2, 0x18);
  return shuffle(mix, order);
}

[[gnu::always_inline]] inline void store_yuy2(std::uint8_t* p, V luma, V colour, bool limit) {
  V bytes = shuffle(_mm256_packus_epi16(luma, colour), kYuy2Pack);
  if (limit) {
    const V low = _mm256_set1_epi8(16);
    const V high = _mm256_setr_epi8(-21, -16, -21, -16, -21, -16, -21, -16, -21, -16, -21, -16, -21, -16, -21, -16, -21,
                                    -16, -21, -16, -21, -16, -21, -16, -21, -16, -21, -16, -21, -16, -21, -16);
    bytes = _mm256_min_epu8(_mm256_max_epu8(bytes, low), high);  // 235 and 240
  }
  _mm256_storeu_si256(reinterpret_cast<V*>(p), bytes);
}

// --- the conversions, 16 pixels each ---

[[gnu::always_inline]] inline void rgb24_to_yc48(const BgrWindows& w, std::int16_t* out) {
  const Planes s = bgr_planes(w);
  const V bias = set1(18);
  // Shifts rather than multiplies: they are as cheap here and their result is ready sooner.
  const V b = add(slli<6>(s.c0), bias), g = add(slli<6>(s.c1), bias), r = add(slli<6>(s.c2), bias);
  const V y = add(add(add(mulhi(b, set1(1875)), mulhi(g, set1(9655))), mulhi(r, set1(4918))), set1(-3));
  const V cb = add(add(add(mulhi(b, set1(8224)), mulhi(g, set1(-5449))), mulhi(r, set1(-2775))), set1(1));
  const V cr = add(add(add(mulhi(b, set1(-1337)), mulhi(g, set1(-6887))), mulhi(r, set1(8224))), set1(1));
  store_yc48(out, {y, cb, cr});
}

[[gnu::always_inline]] inline void yc48_to_rgb24(const YcWords& in, std::uint8_t* out) {
  const Planes s = yc48_planes(in);
  const V t = add(mulhi(s.c0, set1(16320)), set1(3));
  const V b = shr_mul<2>(add(t, mulhi(s.c1, set1(28919))));
  const V g = srai<2>(add(add(t, mulhi(s.c1, set1(-5616))), mulhi(s.c2, set1(-11655))));
  const V r = srai<2>(add(t, mulhi(s.c2, set1(22881))));
  store_bgr(out, b, g, r);
}

// 6x saturated (2x, 4x, 4x + 2x: each step keeps the sign, so this is the clamped product), + 3.
inline V file_scale(V v) {
  const V x2 = adds(v, v);
  return adds(adds(adds(x2, x2), x2), set1(3));
}

template <bool Write>
[[gnu::always_inline]] inline void file709(const YcWords& in, std::int16_t* out) {
  const Planes s = yc48_planes(in);
  const V y = file_scale(s.c0), cb = file_scale(s.c1), cr = file_scale(s.c2);
  const V one = set1(1);
  V oy, ocb, ocr;
  if constexpr (Write) {
    oy = add(add(add(mulhi(y, set1(21845)), one), mulhi(cb, set1(-2579))), mulhi(cr, set1(-4644)));
    ocb = add(add(one, mulhi(cb, set1(22251))), mulhi(cr, set1(2501)));
    ocr = add(add(one, mulhi(cb, set1(1640))), mulhi(cr, set1(22397)));
  } else {
    oy = add(add(add(mulhi(y, set1(21845)), one), mulhi(cb, set1(2219))), mulhi(cr, set1(4283)));
    ocb = add(add(one, mulhi(cb, set1(21622))), mulhi(cr, set1(-2429)));
    ocr = add(add(one, mulhi(cb, set1(-1569))), mulhi(cr, set1(21485)));
  }
  store_yc48(out, {srai<1>(oy), srai<1>(ocb), srai<1>(ocr)});
}

// 8 pairs at in and the 8 pairs one pair further on (in + 4, whose last is the pair after
// the block, so it must be in the row).
struct Yuy2Pairs {
  V x, next;
};
[[gnu::always_inline]] inline Yuy2Pairs load_yuy2_pairs(const std::uint8_t* in) {
  return {_mm256_loadu_si256(reinterpret_cast<const V*>(in)), _mm256_loadu_si256(reinterpret_cast<const V*>(in + 4))};
}

template <bool Bt709>
[[gnu::always_inline]] inline void yuy2_to_yc48(const Yuy2Pairs& in, std::int16_t* out) {
  const V x = in.x, next = in.next;
  const V luma = madd_bytes(x, 64, 0);  // 64 Y of each pixel, in pixel order
  const V here = times<6>(shuffle(x, kYuy2Colour)), there = slli<6>(shuffle(next, kYuy2Colour));
  V y, cp, cq;
  if constexpr (Bt709) {
    const V off = set1(8192);
    const V p = _mm256_sub_epi16(here, off), q = _mm256_sub_epi16(there, off);
    auto colour = [](V u_v) {
      // (cb, cr) = (mulhi(U', 18534) + mulhi(V', -2082), mulhi(V', 18416) + mulhi(U', -1345))
      return add(mulhi(u_v, set4x2(18534, 18416)), mulhi(swap_halves64(u_v), set4x2(-2082, -1345)));
    };
    cp = colour(p);
    cq = colour(q);
    const V m = mulhi(p, set4x2(1902, 3672));
    const V shared = add(m, swap_halves64(m));  // mulhi(U', 1902) + mulhi(V', 3672) per pair
    y = add(mulhi(_mm256_sub_epi16(luma, set1(1022)), set1(19152)), per_pixel(shared));
  } else {
    y = adds(mulhi(luma, set1(19152)), set1(-299));
    cp = adds(mulhi(here, set1(18725)), set1(-2340));
    cq = adds(mulhi(there, set1(18725)), set1(-2340));
  }
  const V avg = srai<1>(adds(cp, cq));
  store_yc48(out, {y, _mm256_unpacklo_epi16(cp, avg), _mm256_unpackhi_epi16(cp, avg)});
}

template <bool Bt709>
[[gnu::always_inline]] inline void yc48_to_yuy2(const YcWords& in, std::uint8_t* out, bool limit) {
  static constexpr Control luma_order = plane_from_mix(0);
  const V y = shuffle(gather_mix<0>(in.v0, in.v1, in.v2), luma_order);
  const V c = load_even_colour(in.v0, in.v1, in.v2);
  V luma, colour;
  if constexpr (Bt709) {
    const V m = mulhi(c, set4x2(-1655, -2980));
    const V shared = add(add(m, swap_halves64(m)), set1(67));
    luma = srai<2>(add(mulhi(y, set1(14016)), per_pixel(shared)));
    colour = srai<2>(add(add(mulhi(c, set4x2(14602, 14699)), mulhi(swap_halves64(c), set4x2(1642, 1076))), set1(514)));
  } else {
    luma = srai<2>(mulhi(adds(y, set1(301)), set1(14016)));
    colour = srai<2>(mulhi(adds(c, set1(2350)), set1(14336)));
  }
  store_yuy2(out, luma, colour, limit);
}

[[gnu::always_inline]] inline void rgb24_to_yuy2(const BgrWindows& in, std::uint8_t* out) {
  // The planes come as 256 x the bytes, which costs no shift. The luma coefficients are even and
  // positive, so mulhi(128 x, c) = the unsigned upper half of 256 x times c / 2.
  const Planes s = bgr_planes<true>(in);
  const V luma = shr_mul<4>(
      add(add(add(mulhu(s.c0, set1(401)), mulhu(s.c1, set1(2065))), mulhu(s.c2, set1(1052))), set1(264)));
  // The colour needs signed products of 128 x the even pixels' bytes.
  static constexpr Control even = word_order({0, 2, 4, 6, 0, 2, 4, 6});
  const V be = _mm256_srli_epi16(shuffle(s.c0, even), 1), ge = _mm256_srli_epi16(shuffle(s.c1, even), 1),
          re = _mm256_srli_epi16(shuffle(s.c2, even), 1);
  const V colour = srai<4>(add(add(add(mulhi(be, set4x2(3598, -585)), mulhi(ge, set4x2(-2384, -3013))),
                                   mulhi(re, set4x2(-1214, 3598))),
                               set1(2056)));
  store_yuy2(out, luma, colour, false);
}

// Words a, b alternating (the (u, v) of each pair).
inline V set_alt(std::int16_t a, std::int16_t b) {
  return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16) |
                                                     static_cast<std::uint16_t>(a)));
}

struct Yuy2Bytes {
  V x;
};
[[gnu::always_inline]] inline Yuy2Bytes load_yuy2(const std::uint8_t* in) { return {_mm256_loadu_si256(reinterpret_cast<const V*>(in))}; }

[[gnu::always_inline]] inline void yuy2_to_rgb24(const Yuy2Bytes& in, std::uint8_t* out) {
  // Word 2k of a pair's dword to both pixels of pair k, and word 2k + 1.
  static constexpr Control first_word = word_order({0, 0, 2, 2, 4, 4, 6, 6});
  static constexpr Control second_word = word_order({1, 1, 3, 3, 5, 5, 7, 7});
  const V x = in.x;
  // The multiply-adds widen and scale in one step: 32 Y per pixel, (32 U, 32 V) per pair.
  const V y = _mm256_sub_epi16(madd_bytes(x, 32, 0), set1(492));
  const V uv = _mm256_sub_epi16(madd_bytes(x, 0, 32), set_alt(4096, 4088));
  const V my = mulhi(y, set1(9539));
  const V br = mulhi(uv, set_alt(16525, 13075));  // (B term, R term) per pair
  const V gm = mulhi(uv, set_alt(-3209, -6660));
  const V gt = add(gm, _mm256_srli_epi32(gm, 16));  // G term in the pair's first word
  store_bgr(out, shr_mul<2>(add(my, shuffle(br, first_word))), srai<2>(add(my, shuffle(gt, first_word))),
            shr_mul<2>(add(my, shuffle(br, second_word))));
}

}  // namespace planar
}  // namespace
}  // namespace zenfir::color_detail
