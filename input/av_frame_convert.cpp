#include "input/av_frame_convert.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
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

// The "J" formats are the full-range variants of the planar ones; the scaler wants the
// plain format with the range given separately.
AVPixelFormat without_jpeg_range(AVPixelFormat format, bool& full_range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: full_range = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

int sws_matrix(int color_space) {
  switch (color_space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;  // BT.601 (470BG, SMPTE170M) and "unspecified"
  }
}

bool is_specified_matrix(int color_space) {
  return color_space != AVCOL_SPC_UNSPECIFIED && color_space != AVCOL_SPC_RESERVED &&
         color_space != AVCOL_SPC_RGB;
}

// A scaler context for one conversion; the frame interface lets it run slice threads.
SwsContext* make_context(int source_width, int source_height, AVPixelFormat source_format, int width, int height,
                         AVPixelFormat format) {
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
  if (ok) av_opt_set_int(context, "threads", threads, 0);  // older scalers lack it: one thread
  if (!ok || sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  return context;
}

void no_free(void*, uint8_t*) {}

}  // namespace

struct FrameConverter::Cache {
  SwsContext* context = nullptr;
  AVPixelFormat source_format = AV_PIX_FMT_NONE;
  int source_width = 0;
  int source_height = 0;
  OutputPixelFormat output = OutputPixelFormat::rgb24;
  int width = 0;
  int height = 0;
  int matrix = -1;
  bool full_range = false;

  ~Cache() { sws_freeContext(context); }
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

  bool full_range = false;
  const auto source_format = without_jpeg_range(static_cast<AVPixelFormat>(frame.format), full_range);
  if (!full_range) {
    const int range = frame.color_range != AVCOL_RANGE_UNSPECIFIED ? frame.color_range : hints.range;
    full_range = range == AVCOL_RANGE_JPEG;
  }
  const int matrix = sws_matrix(is_specified_matrix(frame.colorspace) ? frame.colorspace : hints.matrix);

  Cache& cache = *cache_;
  if (!cache.context || cache.source_format != source_format || cache.source_width != frame.width ||
      cache.source_height != frame.height || cache.output != format || cache.width != width ||
      cache.height != height || cache.matrix != matrix || cache.full_range != full_range) {
    sws_freeContext(cache.context);
    cache.context = nullptr;
    if (!sws_isSupportedInput(source_format)) return 0;
    // Bicubic only matters when the size changes; an unscaled conversion takes the
    // scaler's direct (and fastest) path.
    cache.context = make_context(frame.width, frame.height, source_format, width, height, av_output_format(format));
    if (!cache.context) return 0;
    const bool yuv_output = format == OutputPixelFormat::yuy2;
    // The table arguments are read-only inside the scaler despite the signature.
    const int* coefficients = sws_getCoefficients(matrix);
    sws_setColorspaceDetails(cache.context, coefficients, full_range ? 1 : 0, coefficients,
                             yuv_output ? 0 : 1, 0, 1 << 16, 1 << 16);
    cache.source_format = source_format;
    cache.source_width = frame.width;
    cache.source_height = frame.height;
    cache.output = format;
    cache.width = width;
    cache.height = height;
    cache.matrix = matrix;
    cache.full_range = full_range;
  }

  uint8_t* planes[4] = {};
  int strides[4] = {};
  const int row = static_cast<int>(*stride);
  auto* base = reinterpret_cast<uint8_t*>(destination.data());
  if (format == OutputPixelFormat::yuy2) {
    planes[0] = base;
    strides[0] = row;
  } else {
    // Bottom-up: the first output row is the last row of the bitmap.
    planes[0] = base + static_cast<std::size_t>(height - 1) * *stride;
    strides[0] = -row;
  }
  // The frame interface is the one that runs the scaler's slice threads; it wants
  // reference-counted frames, so the destination is wrapped without taking ownership.
  AVFrame* source = av_frame_alloc();
  AVFrame* target = av_frame_alloc();
  int result = -1;
  if (source && target && av_frame_ref(source, &frame) >= 0) {
    source->format = source_format;
    target->buf[0] = av_buffer_create(base, static_cast<int>(*size), no_free, nullptr, 0);
    if (target->buf[0]) {
      target->data[0] = planes[0];
      target->linesize[0] = strides[0];
      target->width = width;
      target->height = height;
      target->format = av_output_format(format);
      result = sws_scale_frame(cache.context, target, source);
    }
  }
  av_frame_free(&source);
  av_frame_free(&target);
  if (result < 0) return 0;
  // Row padding is part of the image; keep it deterministic.
  const std::size_t used = (static_cast<std::size_t>(width) * output_bit_count(format) + 7) / 8;
  if (used < *stride) {
    for (int y = 0; y < height; ++y)
      std::fill(destination.begin() + static_cast<std::ptrdiff_t>(y * *stride + used),
                destination.begin() + static_cast<std::ptrdiff_t>((y + 1) * *stride), std::byte{0});
  }
  return *size;
}

}  // namespace zenfir
