#include "input/decoder_frame_pool.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "platform/page_memory.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace zenfir {

namespace {

// libavcodec adds this much to every plane for the codecs' over-reads; planes start on
// the widest alignment its SIMD code asks for.
constexpr std::size_t kPlanePadding = 16 + 64 - 1;
constexpr std::size_t kPlaneAlignment = 64;
// Pictures from this size on are worth huge pages (a 720p 4:2:0 picture is 1.4 MB).
constexpr std::size_t kLargePicture = std::size_t{1} << 20;

AVBufferRef* allocate_picture(void*, std::size_t size) {
  if (size >= kLargePicture) {
    auto block = PageBlock::map(size);
    if (block) {
      auto owner = std::make_unique<PageBlock>(std::move(*block));
      uint8_t* data = reinterpret_cast<uint8_t*>(owner->data());
      // The buffer owns the block from here on; its free callback deletes it.
      AVBufferRef* buffer = av_buffer_create(
          data, size, [](void* opaque, uint8_t*) { delete static_cast<PageBlock*>(opaque); }, owner.get(), 0);
      if (buffer) owner.release();
      return buffer;
    }
  }
  return av_buffer_allocz(size);
}

// All planes of a picture in one buffer, each plane aligned and padded as libavcodec's
// own allocator does it, so a picture is one block of memory.
class FramePool {
 public:
  ~FramePool() { reset(); }

  // A picture laid out as libavcodec would; nullopt when no layout can be worked out for
  // its format and size (libavcodec's own allocator then takes it).
  std::optional<int> get(AVCodecContext& context, AVFrame& frame) {
    std::lock_guard lock(mutex_);
    if (frame.format != format_ || frame.width != width_ || frame.height != height_) {
      if (!rebuild(context, frame)) return std::nullopt;
    }
    frame.buf[0] = av_buffer_pool_get(pool_);
    if (!frame.buf[0]) return AVERROR(ENOMEM);
    for (int i = 0; i < 4; ++i) {
      const auto plane = static_cast<std::size_t>(i);
      frame.data[i] = plane < planes_ ? frame.buf[0]->data + offsets_[plane] : nullptr;
      frame.linesize[i] = plane < planes_ ? linesizes_[plane] : 0;
    }
    frame.extended_data = frame.data;
    return 0;
  }

 private:
  // The line sizes libavcodec would choose: the aligned width, widened until every
  // plane's line size is a multiple of what the codec asks for (widening together keeps
  // the planes' proportions, which some codecs rely on).
  bool rebuild(AVCodecContext& context, const AVFrame& frame) {
    reset();
    const auto pixel_format = static_cast<AVPixelFormat>(frame.format);
    int width = frame.width, height = frame.height;
    int stride_align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(&context, &width, &height, stride_align);
    std::array<int, 4> linesizes{};
    for (int attempt = 0;; ++attempt) {
      if (attempt > 32 || av_image_fill_linesizes(linesizes.data(), pixel_format, width) < 0) return false;
      bool aligned = true;
      for (int i = 0; i < 4; ++i)
        if (stride_align[i] > 0 && linesizes[static_cast<std::size_t>(i)] % stride_align[i] != 0) aligned = false;
      if (aligned) break;
      width += width & ~(width - 1);
    }
    ptrdiff_t wide[4];
    for (int i = 0; i < 4; ++i) wide[i] = linesizes[static_cast<std::size_t>(i)];
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, pixel_format, height, wide) < 0) return false;
    std::size_t total = 0;
    planes_ = 0;
    for (std::size_t i = 0; i < 4 && sizes[i] > 0; ++i) {
      offsets_[i] = total;
      total += (sizes[i] + kPlanePadding + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
      planes_ = i + 1;
    }
    if (planes_ == 0) return false;
    pool_ = av_buffer_pool_init2(total, nullptr, allocate_picture, nullptr);
    if (!pool_) return false;
    linesizes_ = linesizes;
    format_ = frame.format;
    width_ = frame.width;
    height_ = frame.height;
    return true;
  }

  void reset() {
    // Buffers still in use are freed when their last reference goes.
    av_buffer_pool_uninit(&pool_);
    format_ = -1;
    width_ = height_ = 0;
    planes_ = 0;
  }

  std::mutex mutex_;  // frame threads ask for pictures at the same time
  int format_ = -1;
  int width_ = 0;
  int height_ = 0;
  std::size_t planes_ = 0;
  std::array<int, 4> linesizes_{};
  std::array<std::size_t, 4> offsets_{};
  AVBufferPool* pool_ = nullptr;
};

bool pool_suits(const AVCodecContext& context, const AVFrame& frame) {
  if (context.codec_type != AVMEDIA_TYPE_VIDEO || !context.codec || !(context.codec->capabilities & AV_CODEC_CAP_DR1))
    return false;
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  return descriptor && !(descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
         frame.width > 0 && frame.height > 0;
}

int get_picture(AVCodecContext* context, AVFrame* frame, int flags) {
  auto* pool = static_cast<FramePool*>(context->opaque);
  if (!pool || !pool_suits(*context, *frame)) return avcodec_default_get_buffer2(context, frame, flags);
  if (const auto result = pool->get(*context, *frame)) return *result;
  return avcodec_default_get_buffer2(context, frame, flags);
}

}  // namespace

bool use_decoder_frame_pool(AVCodecContext& context) {
  if (context.opaque || context.get_buffer2 != avcodec_default_get_buffer2) return false;
  auto* pool = new (std::nothrow) FramePool;
  if (!pool) return false;
  // The context carries the pool (frame-thread copies of the context share it) until
  // free_decoder_context.
  context.opaque = pool;
  context.get_buffer2 = get_picture;
  // The pool takes its own lock; libavcodec versions that still ask must be told, or
  // they give up frame threading for a custom allocator.
#if defined(FF_API_THREAD_SAFE_CALLBACKS) && FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  context.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  return true;
}

void free_decoder_context(AVCodecContext* context) {
  if (!context) return;
  std::unique_ptr<FramePool> pool;
  if (context->get_buffer2 == get_picture) pool.reset(static_cast<FramePool*>(context->opaque));
  avcodec_free_context(&context);
}

}  // namespace zenfir
