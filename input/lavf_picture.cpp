/*
 * Turns a decoded frame into a bitmap by one of two routes. Where a fast row function is available
 * for the frame, it writes 4:2:0 rows directly; otherwise libswscale fills scratch rows that are
 * then copied into place. Both routes cut the picture into the same bands and give them to the
 * runner when there is more than one. Scaler contexts and scratch memory stay in bands_ from one
 * call to the next, so one converter must not serve two convert calls at the same time.
 */
#include "input/lavf_picture.h"
#include "platform/stream_copy.h"
#include "input/av_color_rules.h"
#include "input/yuv420_frame_route.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zenfir {

// ---- PictureConverter ----------------------------------------------------------------

namespace {

// Room past each scratch row and after the last one for the scaler's wide stores.
constexpr std::size_t kRowSlack = 64;
// Bands are worth their set-up from this many rows per band on.
constexpr int kMinBandRows = 64;

}  // namespace

// Band b is touched by job b alone, so bands share no working state while they run. Copying one
// would free its context twice.
struct PictureConverter::Band {
  SwsContext* context = nullptr;
  AVPixelFormat source_format = AV_PIX_FMT_NONE;
  int source_width = 0, source_height = 0, width = 0, height = 0, matrix = -1;
  bool full_range = false;
  std::vector<uint8_t> scratch;
  bool ok = false;

  ~Band() { sws_freeContext(context); }

  // Keeps the context while all parameters match and rebuilds it when one changes. A failure
  // leaves context null, so the next call tries again instead of taking the stale fields for a
  // match.
  bool prepare(AVPixelFormat format, int sw, int sh, int w, int h, int m, bool full) {
    if (context && format == source_format && sw == source_width && sh == source_height && w == width &&
        h == height && m == matrix && full == full_range)
      return true;
    sws_freeContext(context);
    context = sws_getContext(sw, sh, format, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!context) return false;
    const int* coefficients = sws_getCoefficients(m);
    // The output is full-range RGB; brightness 0 and 1 << 16 for contrast and saturation (1.0 in
    // 16.16 fixed point) leave the picture unadjusted.
    sws_setColorspaceDetails(context, coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    source_format = format;
    source_width = sw;
    source_height = sh;
    width = w;
    height = h;
    matrix = m;
    full_range = full;
    return true;
  }
};

bool PictureConverter::converts_in_bands(int pixel_format) {
  switch (pixel_format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
  }
}

PictureConverter::PictureConverter(int threads, bool streaming_stores) : streaming_stores_(streaming_stores) {
  if (threads > 1) runner_ = std::make_unique<BandRunner>(threads);
}

PictureConverter::~PictureConverter() = default;

std::size_t PictureConverter::convert(const AVFrame& frame, int width, int height, std::span<std::byte> destination,
                                      ColorHints hints) {
  const auto stride = bitmap_stride(width, 24);
  const auto size = bitmap_image_size(width, height, 24);
  if (!stride || !size || destination.size() < *size) return 0;
  if (frame.width <= 0 || frame.height <= 0 || !frame.data[0]) return 0;

  const PictureColours colours = picture_colours(static_cast<AVPixelFormat>(frame.format), frame.colorspace,
                                                 frame.color_range, hints.matrix, hints.range);
  const AVPixelFormat format = colours.format;
  const bool full_range = colours.full_range;
  const int matrix = colours.matrix;
  if (!sws_isSupportedInput(format)) return 0;

  // Bands need the picture at its own size, a format converted row by row, and rows
  // that start on a chroma row (an even count for 4:2:0).
  int bands = 1;
  const bool same_size = frame.width == width && frame.height == height;
  // A height of 1080 allows 1080 / 64 = 16 bands, then cut to the thread count; 100 rows stay in
  // one.
  if (runner_ && same_size && converts_in_bands(frame.format) && height % 2 == 0)
    bands = std::clamp(height / kMinBandRows, 1, runner_->threads());
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const int chroma_shift = desc ? desc->log2_chroma_h : 0;
  // Rounded down to even so that each band starts on a whole chroma row: 1080 rows in 8 bands give
  // 134 each, and the last band takes the remaining 142.
  const int rows_per_band = bands > 1 ? (height / bands) & ~1 : height;

  auto* out = reinterpret_cast<uint8_t*>(destination.data());
  const Yuv420BgrRow fast_row = takes_yuv420_route(format, frame, width, height) ? yuv420_bgr_fast_row() : nullptr;
  if (fast_row) {
    const Yuv420Planes planes = yuv420_planes(frame);
    const auto coefficients = yuv420_bgr_coefficients(sws_getCoefficients(matrix), full_range);
    auto rows = [&](int b) {
      const int y0 = b * rows_per_band;
      const int count = b == bands - 1 ? height - y0 : rows_per_band;
      yuv420_rows_to_bgr24_bitmap(planes, width, height, y0, count, out, *stride, coefficients, fast_row,
                                  streaming_stores_);
    };
    if (bands == 1) {
      rows(0);
    } else {
      runner_->run(bands, rows);
    }
    return *size;
  }

  while (bands_.size() < static_cast<std::size_t>(bands)) bands_.push_back(std::make_unique<Band>());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  // Rounds up to a multiple of 64 with the slack included: 1920 pixels take 5760 bytes and get a
  // stride of 5824.
  const std::size_t scratch_stride = (row_bytes + kRowSlack + 63) / 64 * 64;

  auto job = [&](int b) {
    Band& band = *bands_[static_cast<std::size_t>(b)];
    // Cleared first so that an early return counts as a failure, not as the last picture's
    // success.
    band.ok = false;
    const int y0 = b * rows_per_band;
    const int out_rows = b == bands - 1 ? height - y0 : rows_per_band;
    const int source_rows = bands == 1 ? frame.height : out_rows;
    if (!band.prepare(format, frame.width, source_rows, width, out_rows, matrix, full_range)) return;
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < 4 && frame.data[p]; ++p) {
      const int shift = (p == 1 || p == 2) ? chroma_shift : 0;
      // In 4:2:0 a band from row 134 starts at chroma row 67; the luma and alpha planes are not
      // shifted.
      planes[p] = frame.data[p] + static_cast<std::ptrdiff_t>(y0 >> shift) * frame.linesize[p];
      strides[p] = frame.linesize[p];
    }
    band.scratch.resize(scratch_stride * static_cast<std::size_t>(out_rows) + kRowSlack);
    uint8_t* scratch_planes[4] = {band.scratch.data()};
    const int scratch_strides[4] = {static_cast<int>(scratch_stride)};
    if (sws_scale(band.context, planes, strides, 0, source_rows, scratch_planes, scratch_strides) <= 0) return;
    for (int r = 0; r < out_rows; ++r) {
      // Picture row 134 of 1080 lands in bitmap row 945. No two bands write the same row, so the
      // copies need no lock.
      uint8_t* row = out + static_cast<std::size_t>(height - 1 - (y0 + r)) * *stride;
      uint8_t* converted = band.scratch.data() + static_cast<std::size_t>(r) * scratch_stride;
      // Row padding is part of the image; keep it deterministic.
      std::memset(converted + row_bytes, 0, *stride - row_bytes);
      if (streaming_stores_)
        copy_streaming(row, converted, *stride);
      else
        std::memcpy(row, converted, *stride);
    }
    if (streaming_stores_) finish_streaming();
    band.ok = true;
  };
  if (bands == 1) {
    job(0);
  } else {
    // The job refers to local variables of this call, so run must not return before the last band
    // is done.
    runner_->run(bands, job);
  }
  // One failed band fails the picture, even though the others have already written their rows.
  for (int b = 0; b < bands; ++b)
    if (!bands_[static_cast<std::size_t>(b)]->ok) return 0;
  return *size;
}

}  // namespace zenfir
