/*
 * Converts between the gui library's pixel views and Qt images by copying pixels, so a result does
 * not depend on the lifetime of its source. Both directions flip 24-bit rows, which are stored
 * bottom row first, while QImage rows start at the top.
 */
#include "platform/gui/image_convert.h"

#include <cstring>

namespace zenfir::gui {

QImage to_qimage(const ImageView& image, const QRect& source) {
  if (!image.valid()) return {};
  // Clipping first keeps the reads below inside the image, even for a source with negative or
  // oversized coordinates.
  const QRect part = source.intersected(QRect(0, 0, image.width, image.height));
  if (part.isEmpty()) return {};
  const bool alpha = image.layout == PixelLayout::argb32;
  QImage out(part.width(), part.height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int stride = image.row_bytes();
  for (int y = 0; y < part.height(); ++y) {
    const int row = part.top() + y;
    auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
    if (image.layout == PixelLayout::bgr24_bottom_up) {
      // Displayed row 0 of a 100-row image is stored row 99. The offset is computed in ptrdiff_t
      // so that a large image does not overflow int.
      const std::byte* src = image.pixels + static_cast<std::ptrdiff_t>(image.height - 1 - row) * stride +
                             static_cast<std::ptrdiff_t>(part.left()) * 3;
      for (int x = 0; x < part.width(); ++x) {
        const auto b = static_cast<uint32_t>(src[x * 3]);
        const auto g = static_cast<uint32_t>(src[x * 3 + 1]);
        const auto r = static_cast<uint32_t>(src[x * 3 + 2]);
        dst[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    } else {
      const std::byte* src = image.pixels + static_cast<std::ptrdiff_t>(row) * stride +
                             static_cast<std::ptrdiff_t>(part.left()) * 4;
      std::memcpy(dst, src, static_cast<size_t>(part.width()) * 4);
      if (!alpha) {
        // The top byte of rgb32 input is 0, while Format_RGB32 expects 0xFF there.
        for (int x = 0; x < part.width(); ++x) dst[x] |= 0xFF000000u;
      }
    }
  }
  return out;
}

OwnedImage from_qimage(const QImage& image) {
  OwnedImage out;
  if (image.isNull()) return out;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  out.width = rgb.width();
  out.height = rgb.height();
  const int stride = bgr24_stride(out.width);
  // Zero-filling also sets the padding: a row 5 pixels wide has 15 colour bytes in a stride of 16,
  // and the loop below does not write the last one.
  out.pixels.assign(static_cast<size_t>(stride) * out.height, std::byte{0});
  for (int y = 0; y < out.height; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
    std::byte* dst = out.pixels.data() + static_cast<std::ptrdiff_t>(out.height - 1 - y) * stride;
    for (int x = 0; x < out.width; ++x) {
      // Qt's word is 0xAARRGGBB, so the lowest byte is blue and goes first; 0xFF102030 is stored
      // as 30 20 10.
      dst[x * 3] = static_cast<std::byte>(src[x] & 0xFF);
      dst[x * 3 + 1] = static_cast<std::byte>((src[x] >> 8) & 0xFF);
      dst[x * 3 + 2] = static_cast<std::byte>((src[x] >> 16) & 0xFF);
    }
  }
  return out;
}

}  // namespace zenfir::gui
