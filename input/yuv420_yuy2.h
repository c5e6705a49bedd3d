#pragma once

// Same-size unpacking of 8-bit 4:2:0 pictures into YUY2, computed here instead of by the
// scaler: each chroma row serves the two picture rows it covers, as a codec's own YUY2
// output does and as the scaler's direct route for this pair of formats gives. Asked with
// its default (bicubic) filter, the scaler instead filters the chroma rows to 4:2:2, at a
// tenth of the speed. A row of odd width ends with a pair whose second luma repeats the
// last pixel's.

#include <cstddef>
#include <cstdint>

#include "input/yuv420_bgr24.h"

namespace zenfir {

// One row: `width` pixels from luma `y` and the chroma rows `u`, `v` (one sample per two
// pixels) into (width + 1) / 2 pairs of Y0 U Y1 V. The rows keep the row rule of
// color/color_kernels.h: nothing outside them is read or written, any alignment.
using Yuv420Yuy2Row = void (*)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                               std::uint8_t* yuy2, int width);

void yuv420_yuy2_row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* yuy2,
                           int width);
void yuv420_yuy2_row_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* yuy2,
                          int width);

// Picture rows [first, first + count) of a `width` x `height` picture into the top-down YUY2
// image with rows of `stride` bytes (at least 4 x ((width + 1) / 2); bytes after the pairs
// are zeroed).
void yuv420_rows_to_yuy2(const Yuv420Planes& planes, int width, int height, int first, int count, std::uint8_t* image,
                         std::size_t stride, Yuv420Yuy2Row row);

}  // namespace zenfir
