/*
 * Turns per-block colour conversions into functions that convert a row of a given width, and
 * gathers them in a table of function pointers. Each driver steps through full blocks, then passes
 * the remaining pixels on once: a wide variant hands them to its Narrow rows, a one-block variant
 * to its own tail function. A tail copies them into a stack block, runs the same block kernel and
 * copies back what the row holds, so the end of a row gets the same arithmetic as its middle. No
 * state is shared between calls.
 */
#pragma once

// Row drivers around the SIMD blocks: whole blocks straight from the caller's rows; what is
// left of the row goes to the 128-bit rows (wide variants) or through stack buffers, so that
// nothing beyond the row is read or written.

#include <cstdint>
#include <cstring>

#include "color/color_kernels.h"
#include "color/color_simd.h"

namespace zenfir::color_detail {

// O supplies the register operations and kBlocks; when kBlocks is above 1 it must also name a
// Narrow type with the same row functions. With two blocks, a width of 29 runs one 16-pixel step,
// then Narrow takes 13 pixels as one 8-pixel block and a tail of 5.
template <class O>
struct SimdRows {
  using K = SimdKernels<O>;
  static constexpr int kPixels = 8 * O::kBlocks;
  // Decides at compile time who takes the remainder. The other branch is not instantiated, so
  // one-block operations need no Narrow, and the tail buffers need room for just 8 pixels.
  static constexpr bool kWide = O::kBlocks > 1;

  static void rgb24_to_yc48(const std::uint8_t* in, std::int16_t* out, int width) {
    int x = 0;
    for (; x + kPixels <= width; x += kPixels) K::rgb24_to_yc48_block(in + 3 * x, out + 3 * x);
    // A row that ends on a block boundary stops here, so a tail gets at least one pixel. Widths
    // are expected to be zero or more.
    if (x == width) return;
    if constexpr (kWide) O::Narrow::rgb24_to_yc48(in + 3 * x, out + 3 * x, width - x);
    else tail_rgb24_to_yc48(in + 3 * x, out + 3 * x, width - x);
  }
  static void tail_rgb24_to_yc48(const std::uint8_t* in, std::int16_t* out, int n) {
    // Room for 8 RGB pixels; the zeros keep the places after pixel n from holding indeterminate
    // values.
    alignas(16) std::uint8_t src[24] = {};
    alignas(16) std::int16_t dst[24];
    std::memcpy(src, in, 3 * static_cast<std::size_t>(n));
    K::rgb24_to_yc48_block(src, dst);
    // Six bytes a pixel, three 16-bit components: with n = 5 the row gets 30 bytes and the other
    // 18 of dst are dropped.
    std::memcpy(out, dst, 6 * static_cast<std::size_t>(n));
  }

  static void yc48_to_rgb24(const std::int16_t* in, std::uint8_t* out, int width) {
    int x = 0;
    for (; x + kPixels <= width; x += kPixels) K::yc48_to_rgb24_block(in + 3 * x, out + 3 * x);
    if (x == width) return;
    if constexpr (kWide) O::Narrow::yc48_to_rgb24(in + 3 * x, out + 3 * x, width - x);
    else tail_yc48_to_rgb24(in + 3 * x, out + 3 * x, width - x);
  }
  static void tail_yc48_to_rgb24(const std::int16_t* in, std::uint8_t* out, int n) {
    alignas(16) std::int16_t src[24] = {};
    alignas(16) std::uint8_t dst[24];
    std::memcpy(src, in, 6 * static_cast<std::size_t>(n));
    K::yc48_to_rgb24_block(src, dst);
    std::memcpy(out, dst, 3 * static_cast<std::size_t>(n));
  }

  // Write picks the direction; table() installs false as the read conversion and true as the write
  // one.
  template <bool Write>
  static void file709(const std::int16_t* in, std::int16_t* out, int width) {
    int x = 0;
    for (; x + kPixels <= width; x += kPixels) K::template file709_block<Write>(in + 3 * x, out + 3 * x);
    if (x == width) return;
    if constexpr (kWide) O::Narrow::template file709<Write>(in + 3 * x, out + 3 * x, width - x);
    else tail_file709<Write>(in + 3 * x, out + 3 * x, width - x);
  }
  template <bool Write>
  static void tail_file709(const std::int16_t* in, std::int16_t* out, int n) {
    alignas(16) std::int16_t src[24] = {};
    alignas(16) std::int16_t dst[24];
    std::memcpy(src, in, 6 * static_cast<std::size_t>(n));
    K::template file709_block<Write>(src, dst);
    std::memcpy(out, dst, 6 * static_cast<std::size_t>(n));
  }

  template <bool Bt709>
  static void yuy2_to_yc48(const std::uint8_t* in, std::int16_t* out, int width) {
    // An odd width still has a whole last pair: 7 pixels occupy 4 pairs, 16 bytes.
    const int pairs = (width + 1) / 2;
    int x = 0;
    // A block's last odd pixel takes the next pair's colour, so that pair must be in the row.
    for (; x + kPixels <= width && (x + kPixels) / 2 < pairs; x += kPixels) {
      K::template yuy2_to_yc48_block<Bt709>(in + 2 * x, in + 2 * x + 16, out + 3 * x);
    }
    // Unlike the other drivers, this one can leave a full block. Width 8 has 4 pairs and 8 / 2 < 4
    // fails, so all 8 pixels go to the tail; with width 9 the block runs, since a fifth pair
    // follows, and one pixel is left.
    if (x == width) return;
    if constexpr (kWide) O::Narrow::template yuy2_to_yc48<Bt709>(in + 2 * x, out + 3 * x, width - x);
    else tail_yuy2_to_yc48<Bt709>(in + 2 * x, out + 3 * x, width - x);
  }
  template <bool Bt709>
  static void tail_yuy2_to_yc48(const std::uint8_t* in, std::int16_t* out, int n) {
    // At most 4 pairs are left; copies of the last pair after it make it its own next pair.
    const int pairs = (n + 1) / 2;
    alignas(16) std::uint8_t src[20];
    alignas(16) std::int16_t dst[24];
    std::memcpy(src, in, 4 * static_cast<std::size_t>(pairs));
    // With n = 3 there are 2 pairs, and the second is copied to places 2, 3 and 4; with n = 8 only
    // place 4, the one passed as src + 16, is filled.
    for (int k = pairs; k < 5; ++k) std::memcpy(src + 4 * k, src + 4 * (pairs - 1), 4);
    K::template yuy2_to_yc48_block<Bt709>(src, src + 16, dst);
    std::memcpy(out, dst, 6 * static_cast<std::size_t>(n));
  }

  template <bool Bt709>
  static void yc48_to_yuy2(const std::int16_t* in, std::uint8_t* out, int width, bool limit) {
    int x = 0;
    for (; x + kPixels <= width; x += kPixels) K::template yc48_to_yuy2_block<Bt709>(in + 3 * x, out + 2 * x, limit);
    if (x == width) return;
    if constexpr (kWide) O::Narrow::template yc48_to_yuy2<Bt709>(in + 3 * x, out + 2 * x, width - x, limit);
    else tail_yc48_to_yuy2<Bt709>(in + 3 * x, out + 2 * x, width - x, limit);
  }
  template <bool Bt709>
  static void tail_yc48_to_yuy2(const std::int16_t* in, std::uint8_t* out, int n, bool limit) {
    alignas(16) std::int16_t src[24] = {};
    alignas(16) std::uint8_t dst[16];
    std::memcpy(src, in, 6 * static_cast<std::size_t>(n));
    if (n % 2 == 1) std::memcpy(src + 3 * n, src + 3 * (n - 1), 6);  // stands in for the missing odd pixel
    K::template yc48_to_yuy2_block<Bt709>(src, dst, limit);
    // Output comes in whole pairs: n = 5 writes 12 bytes, so the output row needs room for the
    // width rounded up to even.
    std::memcpy(out, dst, 4 * static_cast<std::size_t>((n + 1) / 2));
  }

  static void rgb24_to_yuy2(const std::uint8_t* in, std::uint8_t* out, int width) {
    int x = 0;
    for (; x + kPixels <= width; x += kPixels) K::rgb24_to_yuy2_block(in + 3 * x, out + 2 * x);
    if (x == width) return;
    if constexpr (kWide) O::Narrow::rgb24_to_yuy2(in + 3 * x, out + 2 * x, width - x);
    else tail_rgb24_to_yuy2(in + 3 * x, out + 2 * x, width - x);
  }
  static void tail_rgb24_to_yuy2(const std::uint8_t* in, std::uint8_t* out, int n) {
    alignas(16) std::uint8_t src[24] = {};
    alignas(16) std::uint8_t dst[16];
    std::memcpy(src, in, 3 * static_cast<std::size_t>(n));
    // Completes the last pair as in tail_yc48_to_yuy2, with 3-byte pixels: n = 3 copies bytes 6 to
    // 8 onto 9 to 11.
    if (n % 2 == 1) std::memcpy(src + 3 * n, src + 3 * (n - 1), 3);
    K::rgb24_to_yuy2_block(src, dst);
    std::memcpy(out, dst, 4 * static_cast<std::size_t>((n + 1) / 2));
  }

  static void yuy2_to_rgb24(const std::uint8_t* in, std::uint8_t* out, int width) {
    int x = 0;
    // No next pair is passed to this kernel, so a full block may end exactly at the row's end,
    // unlike in yuy2_to_yc48.
    for (; x + kPixels <= width; x += kPixels) K::yuy2_to_rgb24_block(in + 2 * x, out + 3 * x);
    if (x == width) return;
    if constexpr (kWide) O::Narrow::yuy2_to_rgb24(in + 2 * x, out + 3 * x, width - x);
    else tail_yuy2_to_rgb24(in + 2 * x, out + 3 * x, width - x);
  }
  static void tail_yuy2_to_rgb24(const std::uint8_t* in, std::uint8_t* out, int n) {
    alignas(16) std::uint8_t src[16] = {};
    alignas(16) std::uint8_t dst[24];
    // Reads the whole last pair even for odd n, 8 bytes for n = 3, while only n pixels are
    // written.
    std::memcpy(src, in, 4 * static_cast<std::size_t>((n + 1) / 2));
    K::yuy2_to_rgb24_block(src, dst);
    std::memcpy(out, dst, 3 * static_cast<std::size_t>(n));
  }

  // The level is only recorded; the instructions used come from O. Wide entries call their Narrow
  // rows directly, so one table serves every width.
  static ColorKernels table(KernelLevel level) {
    ColorKernels k;
    k.level = level;
    k.rgb24_to_yc48 = &rgb24_to_yc48;
    k.yc48_to_rgb24 = &yc48_to_rgb24;
    k.yuy2_to_yc48_bt601 = &yuy2_to_yc48<false>;
    k.yuy2_to_yc48_bt709 = &yuy2_to_yc48<true>;
    k.yc48_to_yuy2_bt601 = &yc48_to_yuy2<false>;
    k.yc48_to_yuy2_bt709 = &yc48_to_yuy2<true>;
    k.yc48_file_bt709_read = &file709<false>;
    k.yc48_file_bt709_write = &file709<true>;
    k.rgb24_to_yuy2 = &rgb24_to_yuy2;
    k.yuy2_to_rgb24 = &yuy2_to_rgb24;
    return k;
  }
};

}  // namespace zenfir::color_detail
