#include "input/av_frame_convert.h"
#include "input/av_color_rules.h"
#include "input/band_runner.h"
#include "input/yuv420_frame_route.h"
#include "input/yuv420_yuy2.h"
#include "platform/stream_copy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zenfir {

void AvFrameFree::operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }

std::optional<std::size_t> bitmap_stride(int width, int bit_count) {
  if (width <= 0 || bit_count <= 0 || bit_count > 64) return std::nullopt;
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bit_count);
  const uint64_t stride = ((bits + 7) / 8 + 3) / 4 * 4;
  if (stride > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return static_cast<std::size_t>(stride);
}

std::optional<std::size_t> bitmap_image_size(int width, int height, int bit_count) {
  const auto stride = bitmap_stride(width, bit_count);
  if (!stride || height <= 0) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(*stride) * static_cast<uint64_t>(height);
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return static_cast<std::size_t>(size);
}

std::optional<BITMAPINFOHEADER> output_bitmap_header(OutputPixelFormat format, int width, int height) {
  const auto size = bitmap_image_size(width, height, output_bit_count(format));
  if (!size) return std::nullopt;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = output_bit_count(format);
  header.biCompression = output_compression(format);
  header.biSizeImage = static_cast<uint32_t>(*size);
  return header;
}

namespace {

AVPixelFormat av_output_format(OutputPixelFormat format) {
  switch (format) {
    case OutputPixelFormat::yuy2: return AV_PIX_FMT_YUYV422;
    case OutputPixelFormat::rgb24: return AV_PIX_FMT_BGR24;
    case OutputPixelFormat::rgb32: return AV_PIX_FMT_BGR0;
    case OutputPixelFormat::rgb555: return AV_PIX_FMT_RGB555LE;
  }
  return AV_PIX_FMT_NONE;
}

// A scaler context for one conversion; the frame interface lets it run slice threads.
// `ranges`: for a YUV output, the source's range (1 full) and the output's, given before the
// scaler is set up. Its unscaled routes between YUV formats only repack the samples, and it
// picks one when the ranges it knows of are equal: told of a full-range source only later,
// it would then copy full-range samples into a limited-range picture unchanged.
SwsContext* make_context(int source_width, int source_height, AVPixelFormat source_format, int width, int height,
                         AVPixelFormat format, std::optional<std::pair<int, int>> ranges) {
  SwsContext* context = sws_alloc_context();
  if (!context) return nullptr;
  // The scaler's slice threads competed with the decoder's frame threads and measured
  // slower for every size we read; kept at one until conversion moves off the caller.
  const int threads = 1;
  bool ok = av_opt_set_int(context, "srcw", source_width, 0) >= 0 &&
            av_opt_set_int(context, "srch", source_height, 0) >= 0 &&
            av_opt_set_int(context, "src_format", source_format, 0) >= 0 &&
            av_opt_set_int(context, "dstw", width, 0) >= 0 && av_opt_set_int(context, "dsth", height, 0) >= 0 &&
            av_opt_set_int(context, "dst_format", format, 0) >= 0 &&
            av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0) >= 0;
  if (ok && ranges)
    ok = av_opt_set_int(context, "src_range", ranges->first, 0) >= 0 &&
         av_opt_set_int(context, "dst_range", ranges->second, 0) >= 0;
  if (ok) av_opt_set_int(context, "threads", threads, 0);  // older scalers lack it: one thread
  if (!ok || sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  return context;
}

void no_free(void*, uint8_t*) {}

struct AvFreeBytes {
  void operator()(uint8_t* bytes) const noexcept { av_free(bytes); }
};
using ScratchBytes = std::unique_ptr<uint8_t, AvFreeBytes>;

// The scaler's SIMD row writers store up to a few pixels past the end of a row. Into the
// bitmap that is harmless only where the bytes after a row are written again later:
// bottom-up (rows in falling addresses) they are the row written just before, and after
// the last row in memory they lie outside the bitmap. So rows are converted top-down, a
// band at a time, into scratch memory with room after every row, and copied into place.
// A band stays in the cache between the two; a band much smaller than this restarts the
// scaler's vertical filter so often that the conversion measured slower.
constexpr std::size_t kRowSlack = 64;
constexpr std::size_t kBandBytes = 512 * 1024;
constexpr int kMinBandRows = 16;
constexpr int kMaxBandRows = 1024;
// Parts of a picture converted on other threads are worth their set-up from this size on.
constexpr int kMinPartRows = 64;

struct BandPlan {
  int direct_rows = 0;  // leading rows written straight into the bitmap (top-down output)
  int band_rows = 0;    // rows per band through the scratch memory
  std::size_t scratch_stride = 0;
  std::size_t scratch_bytes = 0;
};

// `align`: the row multiple the scaler wants for a part of the picture (its chroma rows).
BandPlan plan_bands(int height, std::size_t used, std::size_t row_bytes, bool bottom_up, int align) {
  align = std::max(align, 1);
  BandPlan plan;
  plan.scratch_stride = (used + kRowSlack + 63) / 64 * 64;
  const bool whole_only = height % align != 0;  // the scaler takes such a picture only at once
  if (whole_only) {
    plan.band_rows = height;
  } else {
    const auto fit = static_cast<int>(std::clamp<std::size_t>(kBandBytes / plan.scratch_stride, kMinBandRows,
                                                             kMaxBandRows));
    plan.band_rows = std::min((fit + align - 1) / align * align, height);
  }
  if (!bottom_up && !whole_only) {
    // Top-down, the stores past a row land on the next row, which is written after it;
    // only the rows whose stores could leave the bitmap go through the scratch memory.
    const auto reach = static_cast<int>((kRowSlack + row_bytes - 1) / row_bytes);
    const int tail = (std::max(reach, 1) + align - 1) / align * align;
    plan.direct_rows = std::max(height - tail, 0);
    plan.band_rows = std::min(plan.band_rows, height - plan.direct_rows);
  }
  plan.scratch_bytes = plan.scratch_stride * static_cast<std::size_t>(plan.band_rows) + kRowSlack;
  return plan;
}

}  // namespace

struct FrameConverter::Cache {
  SwsContext* context = nullptr;
  AVPixelFormat source_format = AV_PIX_FMT_NONE;
  int source_width = 0;
  int source_height = 0;
  OutputPixelFormat output = OutputPixelFormat::rgb24;
  AVPixelFormat scaler_output = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
  int matrix = -1;
  bool full_range = false;
  ScratchBytes scratch;
  std::size_t scratch_size = 0;

  ~Cache() { sws_freeContext(context); }

  uint8_t* scratch_of(std::size_t bytes) {
    if (scratch_size < bytes) {
      scratch.reset(static_cast<uint8_t*>(av_malloc(bytes)));
      scratch_size = scratch ? bytes : 0;
    }
    return scratch.get();
  }
};

FrameConverter::FrameConverter() : cache_(std::make_unique<Cache>()) {}
FrameConverter::~FrameConverter() = default;
FrameConverter::FrameConverter(FrameConverter&&) noexcept = default;
FrameConverter& FrameConverter::operator=(FrameConverter&&) noexcept = default;

std::size_t FrameConverter::convert(const AVFrame& frame, OutputPixelFormat format, int width, int height,
                                    std::span<std::byte> destination, ColorHints hints) {
  const auto stride = bitmap_stride(width, output_bit_count(format));
  const auto size = bitmap_image_size(width, height, output_bit_count(format));
  if (!stride || !size || destination.size() < *size) return 0;
  if (frame.width <= 0 || frame.height <= 0 || !frame.data[0]) return 0;
  if (!cache_) cache_ = std::make_unique<Cache>();

  const PictureColours colours = picture_colours(static_cast<AVPixelFormat>(frame.format), frame.colorspace,
                                                 frame.color_range, hints.matrix, hints.range);
  const AVPixelFormat source_format = colours.format;
  const bool full_range = colours.full_range;
  const int matrix = colours.matrix;

  auto* base = reinterpret_cast<uint8_t*>(destination.data());
  if (format == OutputPixelFormat::rgb24 && takes_yuv420_route(source_format, frame, width, height)) {
    if (const Yuv420BgrRow row = yuv420_bgr_fast_row()) {
      // The finished bitmap is read later by another thread, not by this one.
      yuv420_rows_to_bgr24_bitmap(yuv420_planes(frame), width, height, 0, height, base, *stride,
                                  yuv420_bgr_coefficients(sws_getCoefficients(matrix), full_range), row, true);
      return *size;
    }
  }

  if (format == OutputPixelFormat::yuy2 && !full_range && takes_yuv420_yuy2_route(source_format, frame, width, height)) {
    yuv420_rows_to_yuy2(yuv420_planes(frame), width, height, 0, height, base, *stride, &yuv420_yuy2_row_sse2);
    return *size;
  }

  // YUY2 of odd width: the scaler's packed output stops after the last pixel's luma and Cb,
  // so its Cr would be missing. The picture is converted to planar 4:2:2 instead, which
  // keeps the last chroma sample, and packed here into whole pairs.
  const bool odd_yuy2 = format == OutputPixelFormat::yuy2 && width % 2 == 1;
  const AVPixelFormat scaler_output = odd_yuy2 ? AV_PIX_FMT_YUV422P : av_output_format(format);

  const auto prepare = [&](Cache& cache) {
    if (cache.context && cache.source_format == source_format && cache.source_width == frame.width &&
        cache.source_height == frame.height && cache.output == format && cache.scaler_output == scaler_output &&
        cache.width == width && cache.height == height && cache.matrix == matrix && cache.full_range == full_range)
      return true;
    sws_freeContext(cache.context);
    cache.context = nullptr;
    if (!sws_isSupportedInput(source_format)) return false;
    // Bicubic matters only when the size changes; an unscaled conversion to RGB takes the
    // scaler's direct (and fastest) path. (4:2:0 to YUY2 does not, and is done above.)
    const bool yuv_output = format == OutputPixelFormat::yuy2;
    cache.context = make_context(frame.width, frame.height, source_format, width, height, scaler_output,
                                 yuv_output ? std::optional(std::pair{full_range ? 1 : 0, 0}) : std::nullopt);
    if (!cache.context) return false;
    // The table arguments are read-only inside the scaler despite the signature.
    const int* coefficients = sws_getCoefficients(matrix);
    sws_setColorspaceDetails(cache.context, coefficients, full_range ? 1 : 0, coefficients,
                             yuv_output ? 0 : 1, 0, 1 << 16, 1 << 16);
    cache.source_format = source_format;
    cache.source_width = frame.width;
    cache.source_height = frame.height;
    cache.output = format;
    cache.scaler_output = scaler_output;
    cache.width = width;
    cache.height = height;
    cache.matrix = matrix;
    cache.full_range = full_range;
    return true;
  };
  Cache& cache = *cache_;
  if (!prepare(cache)) return 0;

  if (odd_yuy2) {
    // Planes with room after every row for the scaler's SIMD writers.
    const int chroma_width = (width + 1) / 2;
    const std::size_t luma_stride = (static_cast<std::size_t>(width) + 64) / 32 * 32;
    const std::size_t chroma_stride = (static_cast<std::size_t>(chroma_width) + 64) / 32 * 32;
    if (luma_stride > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
    const std::size_t rows = static_cast<std::size_t>(height);
    uint8_t* planes = cache.scratch_of((luma_stride + 2 * chroma_stride) * rows + 64);
    if (!planes) return 0;
    uint8_t* const out_planes[4] = {planes, planes + luma_stride * rows, planes + (luma_stride + chroma_stride) * rows};
    const int out_strides[4] = {static_cast<int>(luma_stride), static_cast<int>(chroma_stride),
                                static_cast<int>(chroma_stride)};
    if (sws_scale(cache.context, frame.data, frame.linesize, 0, frame.height, out_planes, out_strides) != height) return 0;
    for (int y = 0; y < height; ++y) {
      const std::size_t r = static_cast<std::size_t>(y);
      yuv420_yuy2_row_sse2(out_planes[0] + r * luma_stride, out_planes[1] + r * chroma_stride,
                           out_planes[2] + r * chroma_stride, base + r * *stride, width);
    }
    return *size;
  }

  const std::size_t row_bytes = *stride;
  const std::size_t used = (static_cast<std::size_t>(width) * output_bit_count(format) + 7) / 8;
  const bool bottom_up = format != OutputPixelFormat::yuy2;
  const int align = std::max(static_cast<int>(sws_receive_slice_alignment(cache.context)), 1);

  // Rows [part_first, part_first + part_rows) through one scaler: each part of the picture
  // is planned as a picture of its own (its last rows through the scratch memory when the
  // output is top-down), so that no part's stores reach the rows of another.
  const auto convert_part = [&](Cache& part_cache, int part_first, int part_rows) {
    const BandPlan plan = plan_bands(part_rows, used, row_bytes, bottom_up, align);
    if (plan.scratch_stride > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    uint8_t* scratch = part_cache.scratch_of(plan.scratch_bytes);
    if (!scratch) return false;

    // The frame interface is the only one that converts a chosen range of output rows; it
    // wants reference-counted frames, so the output memory is wrapped without ownership.
    AvFramePtr source(av_frame_alloc());
    AvFramePtr target(av_frame_alloc());
    if (!source || !target || av_frame_ref(source.get(), &frame) < 0) return false;
    source->format = source_format;
    // Every band references the source again; what the picture carries besides its pixels
    // would only be copied along each time.
    while (source->nb_side_data > 0) av_frame_remove_side_data(source.get(), source->side_data[0]->type);
    av_dict_free(&source->metadata);
    target->buf[0] = av_buffer_create(base, static_cast<int>(*size), no_free, nullptr, 0);
    if (!target->buf[0]) return false;
    target->width = width;
    target->height = height;
    target->format = av_output_format(format);

    // Output rows [first, first + count) with row `first` landing at `at`.
    auto scale_rows = [&](int first, int count, uint8_t* at, std::size_t line) {
      // The scaler places row y at data + y × linesize, so the plane pointer is aimed that
      // far before `at`; only the rows asked for are written.
      target->data[0] = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(at) -
                                                   static_cast<uintptr_t>(first) * line);
      target->linesize[0] = static_cast<int>(line);
      bool ok = sws_frame_start(part_cache.context, target.get(), source.get()) >= 0 &&
                sws_send_slice(part_cache.context, 0, static_cast<unsigned>(frame.height)) >= 0 &&
                sws_receive_slice(part_cache.context, static_cast<unsigned>(first), static_cast<unsigned>(count)) >= 0;
      sws_frame_end(part_cache.context);
      return ok;
    };

    const int part_end = part_first + part_rows;
    const int direct_end = part_first + plan.direct_rows;
    if (plan.direct_rows > 0) {
      if (!scale_rows(part_first, plan.direct_rows, base + static_cast<std::size_t>(part_first) * row_bytes, row_bytes))
        return false;
      for (int y = part_first; y < direct_end; ++y)
        std::memset(base + static_cast<std::size_t>(y) * row_bytes + used, 0, row_bytes - used);
    }
    for (int first = direct_end; first < part_end; first += plan.band_rows) {
      const int count = std::min(plan.band_rows, part_end - first);
      if (!scale_rows(first, count, scratch, plan.scratch_stride)) return false;
      for (int r = 0; r < count; ++r) {
        const int y = first + r;
        uint8_t* row = base + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * row_bytes;
        uint8_t* converted = scratch + static_cast<std::size_t>(r) * plan.scratch_stride;
        // Row padding is part of the image; keep it deterministic.
        std::memset(converted + used, 0, row_bytes - used);
        // The finished bitmap is read later by another thread, not by this one.
        copy_streaming(row, converted, row_bytes);
      }
    }
    finish_streaming();
    return true;
  };

  // Parts on several threads: only at the picture's own size (an unscaled conversion works
  // row by row) and on whole multiples of the rows the scaler takes at once.
  int parts = 1;
  const bool same_size = frame.width == width && frame.height == height;
  if (runner_ && same_size && height % align == 0)
    parts = std::clamp(height / kMinPartRows, 1, runner_->threads());
  const int part_rows = parts > 1 ? std::max(height / parts / align * align, align) : height;
  parts = std::min(parts, (height + part_rows - 1) / part_rows);
  if (parts <= 1) return convert_part(cache, 0, height) ? *size : 0;

  while (static_cast<int>(band_caches_.size()) < parts - 1) band_caches_.push_back(std::make_unique<Cache>());
  // The scalers are set up here, one after the other; only the conversions run at once.
  for (int part = 1; part < parts; ++part)
    if (!prepare(*band_caches_[static_cast<std::size_t>(part - 1)])) return 0;
  std::vector<char> done(static_cast<std::size_t>(parts), 0);
  runner_->run(parts, [&](int part) {
    Cache& part_cache = part == 0 ? cache : *band_caches_[static_cast<std::size_t>(part - 1)];
    const int first = part * part_rows;
    const int rows = part == parts - 1 ? height - first : part_rows;
    done[static_cast<std::size_t>(part)] = convert_part(part_cache, first, rows) ? 1 : 0;
  });
  return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; }) ? *size : 0;
}

}  // namespace zenfir
