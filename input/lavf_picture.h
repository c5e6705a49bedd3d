#pragma once

// Decoded pictures of the catch-all reader turned into 24-bit bottom-up BGR bitmaps
// (rows padded to 4 bytes), with the colour rules of input/av_frame_convert.h: the
// stream's matrix and range when stated, BT.601 limited range when not.
//
// The scaler's SIMD row writers may store a few pixels past the end of a row. Written
// bottom-up (negative stride) those stores land on the row written just before, so
// every band is converted top-down into scratch memory with slack and then copied
// upside down into the bitmap. Large pictures are split into bands of rows converted
// on several threads at once; bands are used only for formats whose conversion works
// row by row, so the result equals a conversion of the whole picture.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "input/av_frame_convert.h"
#include "input/band_runner.h"

struct AVFrame;
struct SwsContext;

namespace zenfir {

class PictureConverter {
 public:
  // threads: how many threads may convert one picture (1 = the caller only).
  // streaming_stores: the bitmaps are read later by another thread (a decode-ahead
  // ring), so they are written past the cache; a caller that reads the bitmap right away
  // finds it in the cache without.
  explicit PictureConverter(int threads = 1, bool streaming_stores = false);
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // Writes the frame, scaled to width × height when its own size differs, into
  // destination. Returns the image size, 0 when it does not fit or cannot be converted
  // (nothing useful is written then).
  std::size_t convert(const AVFrame& frame, int width, int height, std::span<std::byte> destination,
                      ColorHints hints = {});
  // Whether pictures of this pixel format may be converted in bands.
  static bool converts_in_bands(int pixel_format);

 private:
  struct Band;
  std::vector<std::unique_ptr<Band>> bands_;
  std::unique_ptr<BandRunner> runner_;
  bool streaming_stores_ = false;
};

}  // namespace zenfir
