#pragma once

// Same-size conversion of 8-bit 4:2:0 pictures to 24-bit BGR bitmaps, computed here instead
// of by the scaler: the scaler's unscaled route for this pair of formats goes through a
// scratch band per call and cannot write a bottom-up bitmap in place, which cost a copy of
// every converted frame. The arithmetic is the scaler's own fixed-point form for this route
// (16-bit products of 8x the sample values, saturating sums), so the bytes are the same as
// the scaler gives; the tests compare the two over every (Y, U, V) combination.

#include <cstddef>
#include <cstdint>

namespace zenfir {

struct Yuv420BgrCoefficients {
  std::int16_t y_offset = 0;
  std::int16_t y = 0;
  std::int16_t u_to_b = 0, u_to_g = 0, v_to_g = 0, v_to_r = 0;
};

// `inverse_table`: the scaler's four coefficients of a matrix (as sws_getCoefficients gives
// them); no brightness, contrast or saturation change.
Yuv420BgrCoefficients yuv420_bgr_coefficients(const int* inverse_table, bool full_range);

// One row: `width` pixels from luma `y` and the chroma rows `u`, `v` (one sample per two
// pixels, (width + 1) / 2 of them) into `width` x 3 bytes of B, G, R. The rows keep the row
// rule of color/color_kernels.h: nothing outside them is read or written, any alignment.
using Yuv420BgrRow = void (*)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                              std::uint8_t* bgr, int width, const Yuv420BgrCoefficients& c);

void yuv420_bgr_row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* bgr,
                          int width, const Yuv420BgrCoefficients& c);
void yuv420_bgr_row_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* bgr,
                         int width, const Yuv420BgrCoefficients& c);
// The same row into a 32-byte aligned `bgr` (the one alignment a row kernel asks for) with
// cache-bypassing stores (finish_streaming() before the bitmap is handed to another thread).
void yuv420_bgr_row_avx2_streaming(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                   std::uint8_t* bgr, int width, const Yuv420BgrCoefficients& c);

// The vector row when the processor has AVX2, else none: the scaler's own vector code is
// then at least as fast as a plain loop.
Yuv420BgrRow yuv420_bgr_fast_row();

struct Yuv420Planes {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::ptrdiff_t y_stride = 0, u_stride = 0, v_stride = 0;
};

// Picture rows [first, first + count) of a `width` x `height` picture into the bottom-up
// bitmap with rows of `stride` bytes (its padding bytes zeroed). `streaming`: the finished
// rows go out with cache-bypassing stores (a bitmap read later by another thread).
void yuv420_rows_to_bgr24_bitmap(const Yuv420Planes& planes, int width, int height, int first, int count,
                                 std::uint8_t* bitmap, std::size_t stride, const Yuv420BgrCoefficients& c,
                                 Yuv420BgrRow row, bool streaming);

}  // namespace zenfir
