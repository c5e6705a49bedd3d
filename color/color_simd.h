#pragma once

// The SIMD form of the colour kernels, written once over a set of vector operations so that
// the SSE2 file (128-bit) and the AVX2 file (two independent 8-pixel blocks side by side in
// the two 128-bit halves of a 256-bit register) share every step. Only in-lane operations are
// used, so a 256-bit register simply computes two blocks at once.
//
// Two data arrangements carry the arithmetic:
//  - triplets: the interleaved 16-bit (c0, c1, c2) of 8 pixels in three vectors, as YC48 and
//    B, G, R are stored. A 3x3 colour matrix is applied lane by lane from the vector shifted by
//    -2..+2 lanes, with per-lane coefficients (zero where a shifted lane belongs to another
//    pixel). The sums of these conversions cannot leave the 16-bit range, so the order of the
//    additions does not change the result.
//  - pairs: (y0, c1, y1, c2) of a pixel pair in 64 bits, as YUY2 is stored; neighbours are
//    reached by 64-bit shifts, which never cross into another pair.
// Caller-visible tails are done through small stack buffers so that nothing outside the
// row is read or written.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace zenfir::color_detail {

// The constant tables: per-lane values of one 128-bit block.
struct alignas(16) Lanes {
  std::int16_t v[8];
};

// Coefficients of a 3x3 matrix for the triplet arrangement: for each of the three vectors of
// a block and each lane offset -2..+2.
struct TripletMatrix {
  Lanes k[3][5];
  Lanes bias[3];
};

constexpr TripletMatrix make_triplet_matrix(const int (&m)[3][3], const int (&bias)[3]) {
  TripletMatrix t{};
  for (int j = 0; j < 3; ++j) {
    for (int l = 0; l < 8; ++l) {
      const int lane = 8 * j + l, c = lane % 3;
      t.bias[j].v[l] = static_cast<std::int16_t>(bias[c]);
      for (int o = -2; o <= 2; ++o) {
        const int d = c + o;
        t.k[j][o + 2].v[l] = static_cast<std::int16_t>(d >= 0 && d <= 2 ? m[c][d] : 0);
      }
    }
  }
  return t;
}

// Coefficients for the pair arrangement: lane offsets -2..+3 within the pair.
struct PairMatrix {
  Lanes k[6];
  Lanes bias;
};

constexpr Lanes pair_lanes(int a, int b, int c, int d) {
  return Lanes{{static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), static_cast<std::int16_t>(c),
                static_cast<std::int16_t>(d), static_cast<std::int16_t>(a), static_cast<std::int16_t>(b),
                static_cast<std::int16_t>(c), static_cast<std::int16_t>(d)}};
}

// Matrices of the conversions (rows: output component, columns: input component).
inline constexpr TripletMatrix kRgbToYc48 =
    make_triplet_matrix({{1875, 9655, 4918}, {8224, -5449, -2775}, {-1337, -6887, 8224}}, {-3, 1, 1});
inline constexpr TripletMatrix kYc48ToRgb =
    make_triplet_matrix({{16320, 28919, 0}, {16320, -5616, -11655}, {16320, 0, 22881}}, {3, 3, 3});
inline constexpr TripletMatrix kFile709Read =
    make_triplet_matrix({{21845, 2219, 4283}, {0, 21622, -2429}, {0, -1569, 21485}}, {1, 1, 1});
inline constexpr TripletMatrix kFile709Write =
    make_triplet_matrix({{21845, -2579, -4644}, {0, 22251, 2501}, {0, 1640, 22397}}, {1, 1, 1});
inline constexpr TripletMatrix kRgbToYuy2 =
    make_triplet_matrix({{802, 4130, 2104}, {3598, -2384, -1214}, {-585, -3013, 3598}}, {264, 2056, 2056});
inline constexpr TripletMatrix kYuvToRgb =
    make_triplet_matrix({{9539, 16525, 0}, {9539, -3209, -6660}, {9539, 0, 13075}}, {0, 0, 0});

// Pair arrangement (y0, u, y1, v), offsets -2, -1, 0, +1, +2, +3.
inline constexpr PairMatrix kYuy2ToYc48Bt709{{pair_lanes(0, 0, 0, -1345), pair_lanes(0, 0, 1902, 0),
                                              pair_lanes(19152, 18534, 19152, 18416), pair_lanes(1902, 0, 3672, 0),
                                              pair_lanes(0, -2082, 0, 0), pair_lanes(3672, 0, 0, 0)},
                                             pair_lanes(0, 0, 0, 0)};
inline constexpr PairMatrix kYc48ToYuy2Bt709{{pair_lanes(0, 0, 0, 1076), pair_lanes(0, 0, -1655, 0),
                                              pair_lanes(14016, 14602, 14016, 14699), pair_lanes(-1655, 0, -2980, 0),
                                              pair_lanes(0, 1642, 0, 0), pair_lanes(-2980, 0, 0, 0)},
                                             pair_lanes(67, 514, 67, 514)};
inline constexpr Lanes kYuy2Bt601Scale = pair_lanes(19152, 18725, 19152, 18725);
inline constexpr Lanes kYuy2Bt601Bias = pair_lanes(-299, -2340, -299, -2340);
inline constexpr Lanes kYuy2Bt709Offset = pair_lanes(1022, 8192, 1022, 8192);
inline constexpr Lanes kYc48Bt601Offset = pair_lanes(301, 2350, 301, 2350);
inline constexpr Lanes kYc48Bt601Scale = pair_lanes(14016, 14336, 14016, 14336);
inline constexpr Lanes kYuvToRgbOffset = pair_lanes(492, 4096, 492, 4088);  // 32x - offset
inline constexpr Lanes kFileBias = pair_lanes(3, 3, 3, 3);

alignas(16) inline constexpr std::uint8_t kLimitLow[16] = {16, 16, 16, 16, 16, 16, 16, 16,
                                                           16, 16, 16, 16, 16, 16, 16, 16};
alignas(16) inline constexpr std::uint8_t kLimitHigh[16] = {235, 240, 235, 240, 235, 240, 235, 240,
                                                            235, 240, 235, 240, 235, 240, 235, 240};

// Block sizes in bytes (8 pixels).
inline constexpr std::ptrdiff_t kRgbBlock = 24, kYc48Block = 48, kYuy2Block = 16;

template <class O>
struct SimdKernels {
  using V = typename O::V;

  // --- triplet arrangement ---

  template <int o>
  static V lane_shift(V prev, V cur, V next) {
    if constexpr (o == 0) {
      return cur;
    } else if constexpr (O::kAlignr) {
      if constexpr (o > 0) return O::template alignr<2 * o>(next, cur);
      else return O::template alignr<16 + 2 * o>(cur, prev);
    } else if constexpr (o > 0) {
      return O::or_(O::template bsrli<2 * o>(cur), O::template bslli<16 - 2 * o>(next));
    } else {
      return O::or_(O::template bslli<-2 * o>(cur), O::template bsrli<16 + 2 * o>(prev));
    }
  }

  static V apply_vector(const TripletMatrix& m, int j, V prev, V cur, V next) {
    V sum = O::load_const(m.bias[j].v);
    sum = O::add16(sum, O::mulhi16(lane_shift<-2>(prev, cur, next), O::load_const(m.k[j][0].v)));
    sum = O::add16(sum, O::mulhi16(lane_shift<-1>(prev, cur, next), O::load_const(m.k[j][1].v)));
    sum = O::add16(sum, O::mulhi16(cur, O::load_const(m.k[j][2].v)));
    sum = O::add16(sum, O::mulhi16(lane_shift<1>(prev, cur, next), O::load_const(m.k[j][3].v)));
    sum = O::add16(sum, O::mulhi16(lane_shift<2>(prev, cur, next), O::load_const(m.k[j][4].v)));
    return sum;
  }

  static void apply_matrix(const TripletMatrix& m, V& v0, V& v1, V& v2) {
    const V z = O::zero();
    const V r0 = apply_vector(m, 0, z, v0, v1);
    const V r1 = apply_vector(m, 1, v0, v1, v2);
    const V r2 = apply_vector(m, 2, v1, v2, z);
    v0 = r0;
    v1 = r1;
    v2 = r2;
  }

  static void load_bytes_triplets(const std::uint8_t* p, V& v0, V& v1, V& v2) {
    const V z = O::zero();
    const V a = O::load16(p, kRgbBlock);
    const V b = O::load8(p + 16, kRgbBlock);
    v0 = O::unpacklo8(a, z);
    v1 = O::unpackhi8(a, z);
    v2 = O::unpacklo8(b, z);
  }

  static void store_bytes_triplets(std::uint8_t* p, V v0, V v1, V v2) {
    O::store16(p, kRgbBlock, O::packus16(v0, v1));
    O::store8(p + 16, kRgbBlock, O::packus16(v2, v2));
  }

  static void load_triplets(const std::int16_t* p, V& v0, V& v1, V& v2) {
    v0 = O::load16(p, kYc48Block);
    v1 = O::load16(p + 8, kYc48Block);
    v2 = O::load16(p + 16, kYc48Block);
  }

  static void store_triplets(std::int16_t* p, V v0, V v1, V v2) {
    O::store16(p, kYc48Block, v0);
    O::store16(p + 8, kYc48Block, v1);
    O::store16(p + 16, kYc48Block, v2);
  }

  // --- pairs <-> triplets ---

  // (y0 c1 y1 c2) <-> (y0 c1 c2 y1): swaps the upper two lanes of each pair.
  static V swap_upper(V v) { return O::template shufflelo<0xB4>(O::template shufflehi<0xB4>(v)); }

  // Triplets of 8 pixels (dwords d0..d11 = [c0 c1][c2 c0'][c1' c2'] per pair) -> the first
  // pixel's three values and the second pixel's first value of each pair, as pairs 0-1 and 2-3.
  static void pairs_from_triplets(V i0, V i1, V i2, V& lo, V& hi) {
    lo = O::unpacklo64(i0, O::unpacklo32(O::template shuffle32<0xFF>(i0), i1));  // d0 d1 d3 d4
    hi = O::unpackhi64(i1, O::template shuffle32<0x90>(i2));                    // d6 d7 d9 d10
    lo = swap_upper(lo);
    hi = swap_upper(hi);
  }

  // Pairs (y0 c1 y1 c2) of pairs 0-1 (lo) and 2-3 (hi) plus the odd pixels' colours a
  // (dword k = pair k's (c1, c2)) -> triplets of 8 pixels.
  static void triplets_from_pairs(V lo, V hi, V a, V& o0, V& o1, V& o2) {
    lo = swap_upper(lo);  // y0 c1 c2 y1
    hi = swap_upper(hi);
    const V x = O::unpacklo32(a, O::template shuffle32<0xAA>(lo));  // A0 P1a A1 P1a
    o0 = O::unpacklo64(lo, x);                                      // P0a P0b A0 P1a
    const V y = O::unpacklo32(O::template shuffle32<0xFF>(lo), O::template shuffle32<0x55>(a));  // P1b A1
    o1 = O::unpacklo64(y, hi);                                                                  // P1b A1 P2a P2b
    const V zz = O::unpackhi32(a, hi);                                                          // A2 P3a A3 P3b
    o2 = O::template shuffle32<0xB4>(zz);                                                       // A2 P3a P3b A3
  }

  // --- pair arrangement arithmetic ---

  template <int o>
  static V pair_shift(V v) {
    if constexpr (o == 0) return v;
    else if constexpr (o > 0) return O::template srli64<16 * o>(v);
    else return O::template slli64<-16 * o>(v);
  }

  static V apply_pair_matrix(const PairMatrix& m, V v) {
    V sum = O::load_const(m.bias.v);
    sum = O::add16(sum, O::mulhi16(pair_shift<-2>(v), O::load_const(m.k[0].v)));
    sum = O::add16(sum, O::mulhi16(pair_shift<-1>(v), O::load_const(m.k[1].v)));
    sum = O::add16(sum, O::mulhi16(v, O::load_const(m.k[2].v)));
    sum = O::add16(sum, O::mulhi16(pair_shift<1>(v), O::load_const(m.k[3].v)));
    sum = O::add16(sum, O::mulhi16(pair_shift<2>(v), O::load_const(m.k[4].v)));
    sum = O::add16(sum, O::mulhi16(pair_shift<3>(v), O::load_const(m.k[5].v)));
    return sum;
  }

  // YUY2 bytes as 16-bit (y0 u y1 v) -> (y0 cb y1 cr) of YC48.
  template <bool Bt709>
  static V yuy2_pairs_to_yc(V v) {
    v = O::template slli16<6>(v);
    if constexpr (Bt709) {
      return apply_pair_matrix(kYuy2ToYc48Bt709, O::sub16(v, O::load_const(kYuy2Bt709Offset.v)));
    } else {
      return O::adds16(O::mulhi16(v, O::load_const(kYuy2Bt601Scale.v)), O::load_const(kYuy2Bt601Bias.v));
    }
  }

  // --- whole blocks ---

  static void rgb24_to_yc48_block(const std::uint8_t* in, std::int16_t* out) {
    V v0, v1, v2;
    load_bytes_triplets(in, v0, v1, v2);
    const V bias = O::set1_16(18);
    v0 = O::add16(O::template slli16<6>(v0), bias);
    v1 = O::add16(O::template slli16<6>(v1), bias);
    v2 = O::add16(O::template slli16<6>(v2), bias);
    apply_matrix(kRgbToYc48, v0, v1, v2);
    store_triplets(out, v0, v1, v2);
  }

  static void yc48_to_rgb24_block(const std::int16_t* in, std::uint8_t* out) {
    V v0, v1, v2;
    load_triplets(in, v0, v1, v2);
    apply_matrix(kYc48ToRgb, v0, v1, v2);
    store_bytes_triplets(out, O::template srai16<2>(v0), O::template srai16<2>(v1), O::template srai16<2>(v2));
  }

  static V file_scale(V v) {
    // 6x saturated (2x, 4x, 4x + 2x: each step keeps the sign, so this is the clamped product), + 3.
    const V x2 = O::adds16(v, v);
    return O::adds16(O::adds16(O::adds16(x2, x2), x2), O::load_const(kFileBias.v));
  }

  template <bool Write>
  static void file709_block(const std::int16_t* in, std::int16_t* out) {
    V v0, v1, v2;
    load_triplets(in, v0, v1, v2);
    v0 = file_scale(v0);
    v1 = file_scale(v1);
    v2 = file_scale(v2);
    apply_matrix(Write ? kFile709Write : kFile709Read, v0, v1, v2);
    store_triplets(out, O::template srai16<1>(v0), O::template srai16<1>(v1), O::template srai16<1>(v2));
  }

  // 4 pairs at in; next_pair = the 4 bytes of the pair after them (or the last pair itself).
  template <bool Bt709>
  static void yuy2_to_yc48_block(const std::uint8_t* in, const std::uint8_t* next_pair, std::int16_t* out) {
    const V z = O::zero();
    const V bytes = O::load16(in, kYuy2Block);
    const V lo = yuy2_pairs_to_yc<Bt709>(O::unpacklo8(bytes, z));
    const V hi = yuy2_pairs_to_yc<Bt709>(O::unpackhi8(bytes, z));
    const V nx = yuy2_pairs_to_yc<Bt709>(O::unpacklo8(O::load4(next_pair, kYuy2Block), z));
    const V next_lo = O::unpacklo64(O::template bsrli<8>(lo), hi);
    const V next_hi = O::unpacklo64(O::template bsrli<8>(hi), nx);
    const V avg_lo = O::template srai32<16>(O::template srai16<1>(O::adds16(lo, next_lo)));
    const V avg_hi = O::template srai32<16>(O::template srai16<1>(O::adds16(hi, next_hi)));
    const V a = O::packs32(avg_lo, avg_hi);
    V o0, o1, o2;
    triplets_from_pairs(lo, hi, a, o0, o1, o2);
    store_triplets(out, o0, o1, o2);
  }

  static V limit_bytes(V v) {
    return O::min_u8(O::max_u8(v, O::load_const_bytes(kLimitLow)), O::load_const_bytes(kLimitHigh));
  }

  template <bool Bt709>
  static V yc_pairs_to_yuy2(V v) {
    if constexpr (Bt709) {
      return O::template srai16<2>(apply_pair_matrix(kYc48ToYuy2Bt709, v));
    } else {
      return O::template srai16<2>(
          O::mulhi16(O::adds16(v, O::load_const(kYc48Bt601Offset.v)), O::load_const(kYc48Bt601Scale.v)));
    }
  }

  template <bool Bt709>
  static void yc48_to_yuy2_block(const std::int16_t* in, std::uint8_t* out, bool limit) {
    V i0, i1, i2, lo, hi;
    load_triplets(in, i0, i1, i2);
    pairs_from_triplets(i0, i1, i2, lo, hi);
    V bytes = O::packus16(yc_pairs_to_yuy2<Bt709>(lo), yc_pairs_to_yuy2<Bt709>(hi));
    if (limit) bytes = limit_bytes(bytes);
    O::store16(out, kYuy2Block, bytes);
  }

  static void rgb24_to_yuy2_block(const std::uint8_t* in, std::uint8_t* out) {
    V v0, v1, v2, lo, hi;
    load_bytes_triplets(in, v0, v1, v2);
    v0 = O::template slli16<7>(v0);
    v1 = O::template slli16<7>(v1);
    v2 = O::template slli16<7>(v2);
    apply_matrix(kRgbToYuy2, v0, v1, v2);
    pairs_from_triplets(v0, v1, v2, lo, hi);
    O::store16(out, kYuy2Block, O::packus16(O::template srai16<4>(lo), O::template srai16<4>(hi)));
  }

  static void yuy2_to_rgb24_block(const std::uint8_t* in, std::uint8_t* out) {
    const V z = O::zero();
    const V bytes = O::load16(in, kYuy2Block);
    const V off = O::load_const(kYuvToRgbOffset.v);
    const V lo = O::sub16(O::template slli16<5>(O::unpacklo8(bytes, z)), off);
    const V hi = O::sub16(O::template slli16<5>(O::unpackhi8(bytes, z)), off);
    // Both pixels of a pair share (u, v).
    const V a = O::packs32(O::template srai32<16>(lo), O::template srai32<16>(hi));
    V v0, v1, v2;
    triplets_from_pairs(lo, hi, a, v0, v1, v2);
    apply_matrix(kYuvToRgb, v0, v1, v2);
    store_bytes_triplets(out, O::template srai16<2>(v0), O::template srai16<2>(v1), O::template srai16<2>(v2));
  }
};

}  // namespace zenfir::color_detail
