// The reference kernels: the conversions written out operation by operation. The SIMD
// variants must give the same bytes.

#include "color/color_kernels_internal.h"
#include "color/fixed_point.h"

namespace zenfir::color_detail {

using namespace zenfir::fixed;

namespace {

// Luma of white: each channel becomes 64 * 255 + 18 = 16338 and, with mulhi as the high half of
// the product, 467 - 3 + 2406 + 1226 = 4096. Black gives 0 - 3 + 2 + 1 = 0. The numbers stand
// again in kRgbToYc48; change both together or the variants stop matching.
void rgb24_to_yc48(const std::uint8_t* bgr, std::int16_t* yc, int width) {
  for (int x = 0; x < width; ++x, bgr += 3, yc += 3) {
    const int b = 64 * bgr[0] + 18, g = 64 * bgr[1] + 18, r = 64 * bgr[2] + 18;
    yc[0] = adds(adds(adds(mulhi(b, 1875), -3), mulhi(g, 9655)), mulhi(r, 4918));
    yc[1] = adds(adds(adds(mulhi(b, 8224), 1), mulhi(g, -5449)), mulhi(r, -2775));
    yc[2] = adds(adds(adds(mulhi(b, -1337), 1), mulhi(g, -6887)), mulhi(r, 8224));
  }
}

// Works at four times the byte scale: luma 4096 gives 1020 + 3 = 1023, and 1023 >> 2 = 255. clamp8
// catches colours that fall outside 0..255.
void yc48_to_rgb24(const std::int16_t* yc, std::uint8_t* bgr, int width) {
  for (int x = 0; x < width; ++x, bgr += 3, yc += 3) {
    const int t = adds(mulhi(yc[0], 16320), 3);
    bgr[0] = clamp8(adds(t, mulhi(yc[1], 28919)) >> 2);
    bgr[1] = clamp8(adds(adds(t, mulhi(yc[1], -5616)), mulhi(yc[2], -11655)) >> 2);
    bgr[2] = clamp8(adds(t, mulhi(yc[2], 22881)) >> 2);
  }
}

struct PairColour {
  std::int16_t y0, y1, cb, cr;
};

// Each bias takes away what the offset level scales to: luma 235 gives 4395 - 299 = 4096, luma 16
// gives 299 - 299 = 0, and colour 128 gives 2340 - 2340 = 0.
PairColour yuy2_pair_bt601(const std::uint8_t* p) {
  return {adds(mulhi(64 * p[0], 19152), -299), adds(mulhi(64 * p[2], 19152), -299),
          adds(mulhi(64 * p[1], 18725), -2340), adds(mulhi(64 * p[3], 18725), -2340)};
}

// The offsets come off before the matrix because both colour bytes feed into luma. At u = v = 128
// those terms vanish, and y = 235 becomes 14018, then 4096.
PairColour yuy2_pair_bt709(const std::uint8_t* p) {
  const int y0 = 64 * p[0] - 1022, u = 64 * p[1] - 8192, y1 = 64 * p[2] - 1022, v = 64 * p[3] - 8192;
  return {adds(adds(mulhi(y0, 19152), mulhi(u, 1902)), mulhi(v, 3672)),
          adds(adds(mulhi(u, 1902), mulhi(y1, 19152)), mulhi(v, 3672)),
          adds(mulhi(u, 18534), mulhi(v, -2082)), adds(mulhi(u, -1345), mulhi(v, 18416))};
}

template <PairColour (*Pair)(const std::uint8_t*)>
void yuy2_to_yc48(const std::uint8_t* yuy2, std::int16_t* yc, int width) {
  // Width 5 makes 3 pairs; the last one then writes only its even pixel.
  const int pairs = (width + 1) / 2;
  // Without this, Pair would read four bytes of an empty row.
  if (pairs == 0) return;
  PairColour cur = Pair(yuy2);
  for (int k = 0; k < pairs; ++k) {
    // Decoded ahead for the colour average, then reused as cur. The last pair is its own
    // neighbour, so nothing past the row is read.
    const PairColour next = k + 1 < pairs ? Pair(yuy2 + 4 * (k + 1)) : cur;
    std::int16_t* even = yc + 6 * k;
    even[0] = cur.y0;
    even[1] = cur.cb;
    even[2] = cur.cr;
    if (2 * k + 1 < width) {
      even[3] = cur.y1;
      // The odd pixel has no colour of its own and gets the mean of its neighbours, rounded down:
      // 100 and -51 give 49 >> 1 = 24.
      even[4] = static_cast<std::int16_t>(adds(cur.cb, next.cb) >> 1);
      even[5] = static_cast<std::int16_t>(adds(cur.cr, next.cr) >> 1);
    }
    cur = next;
  }
}

std::uint8_t limit_luma(std::uint8_t v, bool limit) { return limit ? std::clamp<std::uint8_t>(v, 16, 235) : v; }
std::uint8_t limit_colour(std::uint8_t v, bool limit) { return limit ? std::clamp<std::uint8_t>(v, 16, 240) : v; }

// Colour comes from the even pixel alone. Luma 4096 scales to 940, then 235; luma 0 scales to 64,
// then 16.
void yc48_to_yuy2_bt601(const std::int16_t* yc, std::uint8_t* yuy2, int width, bool limit) {
  for (int x = 0; x < width; x += 2, yc += 6, yuy2 += 4) {
    // An odd width repeats the last luma instead of reading past the row, yet all four output
    // bytes are written.
    const int y1 = x + 1 < width ? yc[3] : yc[0];
    yuy2[0] = limit_luma(clamp8(mulhi(adds(yc[0], 301), 14016) >> 2), limit);
    yuy2[1] = limit_colour(clamp8(mulhi(adds(yc[1], 2350), 14336) >> 2), limit);
    yuy2[2] = limit_luma(clamp8(mulhi(adds(y1, 301), 14016) >> 2), limit);
    yuy2[3] = limit_colour(clamp8(mulhi(adds(yc[2], 2350), 14336) >> 2), limit);
  }
}

void yc48_to_yuy2_bt709(const std::int16_t* yc, std::uint8_t* yuy2, int width, bool limit) {
  for (int x = 0; x < width; x += 2, yc += 6, yuy2 += 4) {
    const int y1 = x + 1 < width ? yc[3] : yc[0];
    const int cb = yc[1], cr = yc[2];
    // The bias carries the offset 16 at four times scale: 67 >> 2 = 16, and luma 4096 gives 876 +
    // 67 = 943, then 235.
    auto luma = [&](int y) { return clamp8(adds(adds(adds(mulhi(y, 14016), mulhi(cb, -1655)), mulhi(cr, -2980)), 67) >> 2); };
    yuy2[0] = limit_luma(luma(yc[0]), limit);
    yuy2[1] = limit_colour(clamp8(adds(adds(mulhi(cb, 14602), mulhi(cr, 1642)), 514) >> 2), limit);
    yuy2[2] = limit_luma(luma(y1), limit);
    yuy2[3] = limit_colour(clamp8(adds(adds(mulhi(cb, 1076), mulhi(cr, 14699)), 514) >> 2), limit);
  }
}

// x' = 6x + 3, the product saturated first.
int file_scale(int x) { return adds(sat16(6 * x), 3); }

// 21845 is a third of 65536 and the last shift halves, which undoes the factor 6: with zero
// colour, luma 1000 becomes 6003, 2001, then 1000. Inputs beyond 5461 in size saturate. All three
// values are read before the first write, so in and out may be the same row.
void yc48_file_bt709_read(const std::int16_t* in, std::int16_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 3, out += 3) {
    const int y = file_scale(in[0]), cb = file_scale(in[1]), cr = file_scale(in[2]);
    out[0] = static_cast<std::int16_t>(adds(adds(adds(mulhi(y, 21845), 1), mulhi(cb, 2219)), mulhi(cr, 4283)) >> 1);
    out[1] = static_cast<std::int16_t>(adds(adds(1, mulhi(cb, 21622)), mulhi(cr, -2429)) >> 1);
    out[2] = static_cast<std::int16_t>(adds(adds(1, mulhi(cb, -1569)), mulhi(cr, 21485)) >> 1);
  }
}

void yc48_file_bt709_write(const std::int16_t* in, std::int16_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 3, out += 3) {
    const int y = file_scale(in[0]), cb = file_scale(in[1]), cr = file_scale(in[2]);
    out[0] = static_cast<std::int16_t>(adds(adds(adds(mulhi(y, 21845), 1), mulhi(cb, -2579)), mulhi(cr, -4644)) >> 1);
    out[1] = static_cast<std::int16_t>(adds(adds(1, mulhi(cb, 22251)), mulhi(cr, 2501)) >> 1);
    out[2] = static_cast<std::int16_t>(adds(adds(1, mulhi(cb, 1640)), mulhi(cr, 22397)) >> 1);
  }
}

// The factor 128 keeps the largest input, 32640, within 16 bits. White luma is 399 + 2056 + 1047 +
// 264 = 3766, and 3766 >> 4 = 235.
void rgb24_to_yuy2(const std::uint8_t* bgr, std::uint8_t* yuy2, int width) {
  auto luma = [](const std::uint8_t* p) {
    const int b = 128 * p[0], g = 128 * p[1], r = 128 * p[2];
    return clamp8(adds(adds(adds(mulhi(b, 802), mulhi(g, 4130)), mulhi(r, 2104)), 264) >> 4);
  };
  for (int x = 0; x < width; x += 2, bgr += 6, yuy2 += 4) {
    const std::uint8_t* odd = x + 1 < width ? bgr + 3 : bgr;
    const int b = 128 * bgr[0], g = 128 * bgr[1], r = 128 * bgr[2];
    yuy2[0] = luma(bgr);
    yuy2[1] = clamp8(adds(adds(adds(mulhi(b, 3598), mulhi(g, -2384)), mulhi(r, -1214)), 2056) >> 4);
    yuy2[2] = luma(odd);
    yuy2[3] = clamp8(adds(adds(adds(mulhi(b, -585), mulhi(g, -3013)), mulhi(r, 3598)), 2056) >> 4);
  }
}

void yuy2_to_rgb24(const std::uint8_t* yuy2, std::uint8_t* bgr, int width) {
  for (int x = 0; x < width; x += 2, yuy2 += 4) {
    // v subtracts 2044 where u subtracts 2048, as kYuvToRgbOffset does with 4088 and 4096; evening
    // them out here alone would break the match with the SIMD kernels.
    const int u = 2 * (16 * yuy2[1] - 2048), v = 2 * (16 * yuy2[3] - 2044);
    for (int k = 0; k < 2 && x + k < width; ++k, bgr += 3) {
      const int y = 2 * (16 * yuy2[2 * k] - 246);
      bgr[0] = clamp8(adds(mulhi(u, 16525), mulhi(y, 9539)) >> 2);
      bgr[1] = clamp8(adds(adds(mulhi(u, -3209), mulhi(v, -6660)), mulhi(y, 9539)) >> 2);
      bgr[2] = clamp8(adds(mulhi(v, 13075), mulhi(y, 9539)) >> 2);
    }
  }
}

}  // namespace

ColorKernels make_plain_kernels() {
  ColorKernels k;
  k.level = KernelLevel::plain;
  k.rgb24_to_yc48 = &rgb24_to_yc48;
  k.yc48_to_rgb24 = &yc48_to_rgb24;
  k.yuy2_to_yc48_bt601 = &yuy2_to_yc48<&yuy2_pair_bt601>;
  k.yuy2_to_yc48_bt709 = &yuy2_to_yc48<&yuy2_pair_bt709>;
  k.yc48_to_yuy2_bt601 = &yc48_to_yuy2_bt601;
  k.yc48_to_yuy2_bt709 = &yc48_to_yuy2_bt709;
  k.yc48_file_bt709_read = &yc48_file_bt709_read;
  k.yc48_file_bt709_write = &yc48_file_bt709_write;
  k.rgb24_to_yuy2 = &rgb24_to_yuy2;
  k.yuy2_to_rgb24 = &yuy2_to_rgb24;
  return k;
}

}  // namespace zenfir::color_detail
