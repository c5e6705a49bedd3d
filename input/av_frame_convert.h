#pragma once

// Decoded pictures (libavcodec frames) turned into the bitmaps the rest of the program
// reads: YUY2 rows top-down, or 24-, 32- or 16-bit (5-5-5) RGB rows bottom-up, every
// row padded to a multiple of 4 bytes. The conversion follows the colour matrix and
// range a stream states; a stream that states neither is taken as BT.601 limited
// range, which is what SD material and most AVI codecs produce. RGB output is always
// full range; YUY2 output is always limited range (YUV-to-YUV keeps the matrix).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/fourcc.h"
#include "sdk/zenfir_bitmap.h"

struct AVFrame;

namespace zenfir {

class BandRunner;

// Owner of one libavutil frame reference.
struct AvFrameFree {
  void operator()(AVFrame* frame) const noexcept;
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

enum class OutputPixelFormat {
  yuy2,    // 16 bits, Y0 U Y1 V, top-down
  rgb24,   // B G R, bottom-up
  rgb32,   // B G R X (X carries no meaning), bottom-up
  rgb555,  // 0RRRRRGG GGGBBBBB little-endian, bottom-up
};


constexpr uint16_t output_bit_count(OutputPixelFormat format) {
  switch (format) {
    case OutputPixelFormat::rgb24: return 24;
    case OutputPixelFormat::rgb32: return 32;
    case OutputPixelFormat::yuy2:
    case OutputPixelFormat::rgb555: return 16;
  }
  return 0;
}

constexpr uint32_t output_compression(OutputPixelFormat format) {
  return format == OutputPixelFormat::yuy2 ? kFourccYuy2 : ZF_BI_RGB;
}

// ((bits × width + 7) / 8 + 3) / 4 × 4; nullopt for a width ≤ 0 or one that overflows.
std::optional<std::size_t> bitmap_stride(int width, int bit_count);
// stride × height; nullopt for sizes ≤ 0 or an overflow (the product must fit int32 too,
// because it is stored in biSizeImage and returned by 32-bit read calls).
std::optional<std::size_t> bitmap_image_size(int width, int height, int bit_count);

// The 40-byte header of such a bitmap: 1 plane, the format's bit count and compression,
// biSizeImage = stride × height, no resolution or colour-table values. nullopt when the
// size is out of range.
std::optional<BITMAPINFOHEADER> output_bitmap_header(OutputPixelFormat format, int width, int height);

// What the container says about the colour of a stream, used when a decoded frame does
// not say it itself (values of libavutil's AVColorSpace and AVColorRange; 0 / 2 / 0
// mean "unspecified").
struct ColorHints {
  int matrix = 2;  // AVCOL_SPC_UNSPECIFIED
  int range = 0;   // AVCOL_RANGE_UNSPECIFIED
};

// Converts decoded frames into output bitmaps of one fixed size. Keeps one scaler
// context and rebuilds it only when the source format, size or colour changes, so a
// stream costs one set-up. Not thread-safe: one converter per thread.
class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(FrameConverter&&) noexcept;
  FrameConverter& operator=(FrameConverter&&) noexcept;
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Writes `frame` as `format` at width × height (the frame is scaled when its own size
  // differs; a codec may change size mid-stream) into `destination`. Returns the bytes
  // written (the image size), 0 when the destination is smaller than the image, the
  // sizes are invalid or the frame's pixel format cannot be converted; nothing is
  // written then. Only the image's bytes are ever written (rows, and their padding as
  // zeros), whatever the scaler does internally; 0 is also returned when the scaler
  // fails part-way, and the image is then incomplete.
  std::size_t convert(const AVFrame& frame, OutputPixelFormat format, int width, int height,
                      std::span<std::byte> destination, ColorHints hints = {});

  // Lets the scaler's part of one conversion run in bands of rows on the runner's threads
  // (the caller's among them), each band with a scaler of its own: for a caller that waits
  // for the bitmap (a frame asked for out of order), not for converters that already run
  // side by side. The bitmap is the one converted whole. nullptr: the caller alone.
  void set_band_runner(BandRunner* runner) { runner_ = runner; }

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::vector<std::unique_ptr<Cache>> band_caches_;  // bands after the first
  BandRunner* runner_ = nullptr;
};

}  // namespace zenfir
