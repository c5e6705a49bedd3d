/*
 * Moves whole images between the working layouts and external pixel buffers, one row at a time.
 * Each image function takes its kernels and pool from the context, works out the external row
 * length, and lets the pool call it back with bands of rows; inside a band every row is addressed
 * from its number alone, so bands share no position. Bitmap sources pass through bgr_row, which
 * hands the kernels 24-bit rows whatever the depth, and bitmap rows are counted from the bottom
 * while the other layouts count from the top. The single-row functions at the end of the YC48 part
 * skip the pool and call a kernel directly.
 */
#include "color/color_convert.h"

#include <cstring>
#include <vector>

#include "filter/worker_pool.h"

namespace zenfir {

const ColorKernels& kernels_of(const ColorContext& c) { return c.kernels ? *c.kernels : current_color_kernels(); }
WorkerPool& pool_of(const ColorContext& c) { return c.pool ? *c.pool : worker_pool(); }

namespace {

// The distance between rows is in bytes, so the step is taken on a byte pointer: with line_bytes
// 64, row 3 starts 192 bytes after the origin, not 192 elements. Constness of T carries over to
// the byte type.
template <class T>
T* row_at(T* origin, std::ptrdiff_t line_bytes, int y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(origin) + line_bytes * y);
}

std::int16_t* yc_row(const Yc48Image& i, int y) { return reinterpret_cast<std::int16_t*>(row_at(i.pixels, i.line_bytes, y)); }
const std::int16_t* yc_row(const ConstYc48Image& i, int y) {
  return reinterpret_cast<const std::int16_t*>(row_at(i.pixels, i.line_bytes, y));
}

// Checked before any row is read, because expand_row_to_rgb24 treats every depth it has no case
// for as 24-bit and would copy three bytes per pixel.
bool supported_depth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Scratch row of a worker for the expansion to 24 bits.
std::uint8_t* scratch_row(std::size_t bytes) {
  // One buffer per thread, so bands running in parallel never share it. It only grows, and the
  // next call on the same thread returns the same memory, so a row must be used up before another
  // is requested.
  thread_local std::vector<std::uint8_t> row;
  if (row.size() < bytes) row.resize(bytes);
  return row.data();
}

// Between a bottom-up bitmap and a top-down image, one of the two is walked against its memory
// order. Rows go in the order in which the larger of the two rises in memory, as the hardware
// prefetchers follow best (measured: a tenth faster than the other way round for YC48 from
// 24-bit RGB and for 24-bit RGB from YUY2, whose output is the larger). Every row is still
// converted once.
// The picture's last row first: the bitmap rises.
template <class F>
void bitmap_rows_rising(RowBand band, F&& convert_row) {
  // The band is half open, so the walk starts at end - 1; an empty band converts nothing.
  for (int y = band.end - 1; y >= band.begin; --y) convert_row(y);
}
// The picture's first row first: the image rises.
template <class F>
void image_rows_rising(RowBand band, F&& convert_row) {
  for (int y = band.begin; y < band.end; ++y) convert_row(y);
}

// Row y of the picture (top first) in a bottom-up bitmap.
const std::uint8_t* bitmap_row(const RgbBitmap& b, int y) {
  // Uses the bitmap's own height, so when the target is shorter the picture's top rows are the
  // ones kept. For width 5 at 24 bits a row takes 16 bytes; with height 4, row 0 starts at byte
  // 48. y must stay below b.height, or the unsigned product wraps.
  return b.bits + rgb_row_bytes(b.width, b.bit_count) * static_cast<std::size_t>(b.height - 1 - y);
}

const std::uint8_t* bgr_row(const RgbBitmap& b, int y) {
  const std::uint8_t* row = bitmap_row(b, y);
  // A 24-bit row is used in place. Other depths return the thread's scratch row, valid until this
  // thread's next call, and the whole bitmap width is expanded even if the kernel converts fewer
  // pixels.
  if (b.bit_count == 24) return row;
  std::uint8_t* bgr = scratch_row(3 * static_cast<std::size_t>(b.width));
  expand_row_to_rgb24(row, b.width, b.bit_count, b.palette, bgr);
  return bgr;
}

void zero_padding(std::uint8_t* row, std::size_t used, std::size_t total) {
  // The comparison also keeps the unsigned difference from wrapping. Five 24-bit pixels use 15 of
  // 16 bytes, so one byte is cleared.
  if (total > used) std::memset(row + used, 0, total - used);
}

}  // namespace

void expand_row_to_rgb24(const std::uint8_t* row, int width, int bit_count, std::span<const std::uint8_t> palette,
                         std::uint8_t* bgr) {
  // The division drops an incomplete last entry, so any index below entries has all its bytes
  // inside the span.
  const std::size_t entries = palette.size() / 4;
  // Indexes beyond a short colour table read as black rather than beyond the table.
  auto from_palette = [&](unsigned index, std::uint8_t* out) {
    if (index < entries) {
      std::memcpy(out, palette.data() + 4 * index, 3);
    } else {
      out[0] = out[1] = out[2] = 0;
    }
  };
  for (int x = 0; x < width; ++x, bgr += 3) {
    switch (bit_count) {
      case 32: std::memcpy(bgr, row + 4 * x, 3); break;
      case 16: {
        // The 16-bit value is stored low byte first and is assembled from bytes, so the row needs
        // no alignment.
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        // Each 5-bit channel moves to the top of its byte and the low three bits stay zero, so
        // full intensity is 248, not 255. 0x7C00 gives 0, 0, 248 in B, G, R order.
        bgr[0] = static_cast<std::uint8_t>((v & 0x1F) << 3);
        bgr[1] = static_cast<std::uint8_t>((v >> 2) & 0xF8);
        bgr[2] = static_cast<std::uint8_t>((v >> 7) & 0xF8);
        break;
      }
      case 8: from_palette(row[x], bgr); break;
      // The left pixel of a pair is in the high half: byte 0xA3 gives index 10, then 3.
      case 4: from_palette((x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0F, bgr); break;
      // The leftmost pixel is the top bit. Pixel 10 is read from byte 1 with a shift of 5.
      case 1: from_palette((row[x / 8] >> (7 - x % 8)) & 1, bgr); break;
      default: std::memcpy(bgr, row + 3 * x, 3); break;
    }
  }
}

bool rgb_to_yc48(const RgbBitmap& bitmap, const Yc48Image& out, const ColorContext& context) {
  if (!supported_depth(bitmap.bit_count) || bitmap.bits == nullptr) return false;
  const ColorKernels& k = kernels_of(context);
  // Only the area common to both is converted; rows and columns of the image beyond the bitmap
  // keep their contents.
  const int width = std::min(bitmap.width, out.width), height = std::min(bitmap.height, out.height);
  pool_of(context).for_rows(height, [&](RowBand band) {
    image_rows_rising(band, [&](int y) { k.rgb24_to_yc48(bgr_row(bitmap, y), yc_row(out, y), width); });
  });
  return true;
}

void yc48_to_rgb24(const ConstYc48Image& image, std::uint8_t* bits, const ColorContext& context) {
  const ColorKernels& k = kernels_of(context);
  const std::size_t row_bytes = rgb_row_bytes(image.width, 24);
  pool_of(context).for_rows(image.height, [&](RowBand band) {
    image_rows_rising(band, [&](int y) {
      // Picture row 0 goes to the highest address: with three rows it lands in memory row 2.
      std::uint8_t* row = bits + row_bytes * static_cast<std::size_t>(image.height - 1 - y);
      k.yc48_to_rgb24(yc_row(image, y), row, image.width);
      zero_padding(row, 3 * static_cast<std::size_t>(image.width), row_bytes);
    });
  });
}

void yuy2_to_yc48(const std::uint8_t* yuy2, const Yc48Image& out, YuvForm form, const ColorContext& context) {
  const ColorKernels& k = kernels_of(context);
  auto fn = form == YuvForm::bt709 ? k.yuy2_to_yc48_bt709 : k.yuy2_to_yc48_bt601;
  // An odd width still stores a full last pair: 5 pixels take 3 pairs, 12 bytes.
  const std::size_t row_bytes = yuy2_row_bytes(out.width);
  pool_of(context).for_rows(out.height, [&](RowBand band) {
    for (int y = band.begin; y < band.end; ++y) fn(yuy2 + row_bytes * static_cast<std::size_t>(y), yc_row(out, y), out.width);
  });
}

void yc48_to_yuy2(const ConstYc48Image& image, std::uint8_t* yuy2, YuvForm form, const ColorContext& context) {
  const ColorKernels& k = kernels_of(context);
  auto fn = form == YuvForm::bt709 ? k.yc48_to_yuy2_bt709 : k.yc48_to_yuy2_bt601;
  const std::size_t row_bytes = yuy2_row_bytes(image.width);
  const bool limit = context.yuy2_limit;
  pool_of(context).for_rows(image.height, [&](RowBand band) {
    for (int y = band.begin; y < band.end; ++y)
      fn(yc_row(image, y), yuy2 + row_bytes * static_cast<std::size_t>(y), image.width, limit);
  });
}

void yc48_file_to_yc48(const std::uint8_t* file, const Yc48Image& out, YuvForm form, const ColorContext& context) {
  const ColorKernels& k = kernels_of(context);
  const std::size_t row_bytes = yc48_file_row_bytes(out.width);
  pool_of(context).for_rows(out.height, [&](RowBand band) {
    for (int y = band.begin; y < band.end; ++y) {
      const std::uint8_t* src = file + row_bytes * static_cast<std::size_t>(y);
      if (form == YuvForm::bt709) {
        // File rows are only 2-byte aligned when the width is odd; the kernels read
        // unaligned, so the row is used in place.
        k.yc48_file_bt709_read(reinterpret_cast<const std::int16_t*>(src), yc_row(out, y), out.width);
      } else {
        // Copies the pixels alone, since the file's row padding has no place in the image: at
        // width 5 that is 30 of the 32 bytes.
        std::memcpy(yc_row(out, y), src, 6 * static_cast<std::size_t>(out.width));
      }
    }
  });
}

void yc48_to_yc48_file(const ConstYc48Image& image, std::uint8_t* file, YuvForm form, const ColorContext& context) {
  const ColorKernels& k = kernels_of(context);
  const std::size_t row_bytes = yc48_file_row_bytes(image.width);
  const std::size_t used = 6 * static_cast<std::size_t>(image.width);
  pool_of(context).for_rows(image.height, [&](RowBand band) {
    for (int y = band.begin; y < band.end; ++y) {
      std::uint8_t* dst = file + row_bytes * static_cast<std::size_t>(y);
      if (form == YuvForm::bt709) {
        k.yc48_file_bt709_write(yc_row(image, y), reinterpret_cast<std::int16_t*>(dst), image.width);
      } else {
        std::memcpy(dst, yc_row(image, y), used);
      }
      // Both branches fill just the used bytes, so the padding is cleared for either form.
      zero_padding(dst, used, row_bytes);
    }
  });
}

void rgb24_row_to_yc48(const std::uint8_t* bgr, YC48_PIXEL* out, int n, const ColorKernels* kernels) {
  // A count of zero or less leaves the output untouched and calls no kernel.
  if (n > 0) (kernels ? *kernels : current_color_kernels()).rgb24_to_yc48(bgr, reinterpret_cast<std::int16_t*>(out), n);
}

void yc48_row_to_rgb24(const YC48_PIXEL* in, std::uint8_t* bgr, int n, const ColorKernels* kernels) {
  if (n > 0) (kernels ? *kernels : current_color_kernels()).yc48_to_rgb24(reinterpret_cast<const std::int16_t*>(in), bgr, n);
}

void rgb24_row_to_yuy2(const std::uint8_t* bgr, std::uint8_t* yuy2, int n, const ColorKernels* kernels) {
  if (n > 0) (kernels ? *kernels : current_color_kernels()).rgb24_to_yuy2(bgr, yuy2, n);
}

void yuy2_row_to_rgb24(const std::uint8_t* yuy2, std::uint8_t* bgr, int n, const ColorKernels* kernels) {
  if (n > 0) (kernels ? *kernels : current_color_kernels()).yuy2_to_rgb24(yuy2, bgr, n);
}

bool rgb_to_yuy2_image(const RgbBitmap& bitmap, const Yuy2Image& out, const ColorContext& context) {
  if (!supported_depth(bitmap.bit_count) || bitmap.bits == nullptr) return false;
  const ColorKernels& k = kernels_of(context);
  const int width = std::min(bitmap.width, out.width), height = std::min(bitmap.height, out.height);
  pool_of(context).for_rows(height, [&](RowBand band) {
    // With an odd width the last pair is still written whole, so the target row needs room for
    // yuy2_row_bytes(width).
    bitmap_rows_rising(band, [&](int y) { k.rgb24_to_yuy2(bgr_row(bitmap, y), row_at(out.pixels, out.line_bytes, y), width); });
  });
  return true;
}

void yuy2_image_to_rgb24(const Yuy2Image& image, std::uint8_t* bits, const ColorContext& context) {
  const ColorKernels& k = kernels_of(context);
  const std::size_t row_bytes = rgb_row_bytes(image.width, 24);
  pool_of(context).for_rows(image.height, [&](RowBand band) {
    // Here the bitmap is the output. With four rows in one band, y = 3 writes memory row 0 first
    // and y = 0 writes row 3 last.
    bitmap_rows_rising(band, [&](int y) {
      std::uint8_t* row = bits + row_bytes * static_cast<std::size_t>(image.height - 1 - y);
      k.yuy2_to_rgb24(row_at(image.pixels, image.line_bytes, y), row, image.width);
      zero_padding(row, 3 * static_cast<std::size_t>(image.width), row_bytes);
    });
  });
}

void yuy2_file_to_yuy2_image(const std::uint8_t* yuy2, const Yuy2Image& out, const ColorContext& context) {
  // Source and image differ only in row spacing, which is why rows are copied singly. The length
  // counts whole pairs, so line_bytes must be at least that large even for an odd width.
  const std::size_t row_bytes = yuy2_row_bytes(out.width);
  pool_of(context).for_rows(out.height, [&](RowBand band) {
    for (int y = band.begin; y < band.end; ++y)
      std::memcpy(row_at(out.pixels, out.line_bytes, y), yuy2 + row_bytes * static_cast<std::size_t>(y), row_bytes);
  });
}

void yuy2_image_to_yuy2_file(const Yuy2Image& image, std::uint8_t* yuy2, const ColorContext& context) {
  // Whatever lies between the end of the pairs and line_bytes in the image is not carried into the
  // file.
  const std::size_t row_bytes = yuy2_row_bytes(image.width);
  pool_of(context).for_rows(image.height, [&](RowBand band) {
    for (int y = band.begin; y < band.end; ++y)
      std::memcpy(yuy2 + row_bytes * static_cast<std::size_t>(y), row_at(image.pixels, image.line_bytes, y), row_bytes);
  });
}

}  // namespace zenfir
