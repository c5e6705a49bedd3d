#pragma once

// Whole-image conversions between YC48 and the external formats. Rows are split over the
// worker pool (images of at least 32 rows); every variant of the kernels gives the same bytes.
//
// YC48 images are given by their origin and the distance between rows in bytes. External
// images (bitmaps, YUY2, YC48 files) have their own row rule and are read and written only
// within it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "color/color_kernels.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

class WorkerPool;

// Which YUY2 / YC48-file coding the colour-conversion setting chose.
enum class YuvForm { bt601, bt709 };

struct Yc48Image {
  YC48_PIXEL* pixels = nullptr;   // pixel (0, 0)
  std::ptrdiff_t line_bytes = 0;  // distance between rows
  int width = 0;
  int height = 0;
};
struct ConstYc48Image {
  const YC48_PIXEL* pixels = nullptr;
  std::ptrdiff_t line_bytes = 0;
  int width = 0;
  int height = 0;
  ConstYc48Image() = default;
  ConstYc48Image(const YC48_PIXEL* p, std::ptrdiff_t lb, int w, int h) : pixels(p), line_bytes(lb), width(w), height(h) {}
  ConstYc48Image(const Yc48Image& i) : pixels(i.pixels), line_bytes(i.line_bytes), width(i.width), height(i.height) {}
};
// A YUY2 image of the internal YUY2 mode (2 bytes per pixel, rows line_bytes apart).
struct Yuy2Image {
  std::uint8_t* pixels = nullptr;
  std::ptrdiff_t line_bytes = 0;
  int width = 0;
  int height = 0;
};

// Row lengths of the external layouts.
constexpr std::size_t rgb_row_bytes(int width, int bit_count) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bit_count) + 31) / 32) * 4;
}
constexpr std::size_t yuy2_row_bytes(int width) { return (static_cast<std::size_t>(width) + 1) / 2 * 4; }
constexpr std::size_t yc48_file_row_bytes(int width) { return (static_cast<std::size_t>(width) * 6 + 3) / 4 * 4; }

// The conversion context: kernels, pool and the "yuy2limit" setting.
struct ColorContext {
  const ColorKernels* kernels = nullptr;  // null: current_color_kernels()
  WorkerPool* pool = nullptr;             // null: worker_pool()
  bool yuy2_limit = false;
};

// The kernels and the pool a context names, or the program's own.
const ColorKernels& kernels_of(const ColorContext& context);
WorkerPool& pool_of(const ColorContext& context);

// A bottom-up RGB bitmap of 1, 4, 8, 16 (5-5-5), 24 or 32 bits per pixel; the palette (4 bytes
// per entry: B, G, R, unused) is needed for 1, 4 and 8 bits and must hold 2, 16 or 256 entries.
struct RgbBitmap {
  const std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int bit_count = 24;
  std::span<const std::uint8_t> palette;
};

// RGB bitmap -> YC48. The bitmap's bottom row becomes the image's last row. False when the
// depth is not supported or the palette is too short.
bool rgb_to_yc48(const RgbBitmap& bitmap, const Yc48Image& out, const ColorContext& context = {});
// YC48 -> 24-bit bottom-up bitmap (rows padded to 4 bytes; the padding is zeroed).
void yc48_to_rgb24(const ConstYc48Image& image, std::uint8_t* bits, const ColorContext& context = {});

// YUY2 (top row first, yuy2_row_bytes per row) <-> YC48.
void yuy2_to_yc48(const std::uint8_t* yuy2, const Yc48Image& out, YuvForm form, const ColorContext& context = {});
void yc48_to_yuy2(const ConstYc48Image& image, std::uint8_t* yuy2, YuvForm form, const ColorContext& context = {});

// YC48 stored in a file (codec "YC48", top row first, yc48_file_row_bytes per row): copied in
// the BT.601 form, converted in the BT.709 form.
void yc48_file_to_yc48(const std::uint8_t* file, const Yc48Image& out, YuvForm form, const ColorContext& context = {});
void yc48_to_yc48_file(const ConstYc48Image& image, std::uint8_t* file, YuvForm form, const ColorContext& context = {});

// One row of n pixels, for the plug-in service table; nothing beyond the n pixels is touched.
void rgb24_row_to_yc48(const std::uint8_t* bgr, YC48_PIXEL* out, int n, const ColorKernels* kernels = nullptr);
void yc48_row_to_rgb24(const YC48_PIXEL* in, std::uint8_t* bgr, int n, const ColorKernels* kernels = nullptr);
// The same in YUY2 mode (the row of YUY2 pixels holds (n + 1) / 2 pairs).
void rgb24_row_to_yuy2(const std::uint8_t* bgr, std::uint8_t* yuy2, int n, const ColorKernels* kernels = nullptr);
void yuy2_row_to_rgb24(const std::uint8_t* yuy2, std::uint8_t* bgr, int n, const ColorKernels* kernels = nullptr);

// YUY2 mode, whole images: RGB bitmap (any supported depth) <-> the internal YUY2 image, and
// YUY2 files copied row by row.
bool rgb_to_yuy2_image(const RgbBitmap& bitmap, const Yuy2Image& out, const ColorContext& context = {});
void yuy2_image_to_rgb24(const Yuy2Image& image, std::uint8_t* bits, const ColorContext& context = {});
void yuy2_file_to_yuy2_image(const std::uint8_t* yuy2, const Yuy2Image& out, const ColorContext& context = {});
void yuy2_image_to_yuy2_file(const Yuy2Image& image, std::uint8_t* yuy2, const ColorContext& context = {});

// Expands one row of a 1, 4, 8, 16 or 32-bit bitmap to 24-bit B, G, R (for the front end and
// for tests). The palette must hold 2, 16 or 256 entries for 1, 4 and 8 bits.
void expand_row_to_rgb24(const std::uint8_t* row, int width, int bit_count, std::span<const std::uint8_t> palette,
                         std::uint8_t* bgr);

}  // namespace zenfir
