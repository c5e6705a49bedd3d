/*
 * Turns uncompressed frames into packets with libswscale and libavcodec. open_encoder() builds a
 * context from a catalog entry and serves both the probe and real runs. In a run, start() settles
 * the frame layout, opens encoder and scaler and stores the output format in the caller's record;
 * encode() then converts a frame into a pooled picture, sends it and collects finished packets in
 * a queue, from which encode() and flush() hand out one at a time. Two counters tell how many
 * frames are still inside. Once flush() has ended the input, a new start() must come before more
 * frames. YC48 frames bypass both libraries and are copied through.
 */
#include "output/video_encoder_lavc.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "output/codec_fourcc.h"
#include "output/codec_table.h"
#include "platform/cpu.h"

namespace zenfir {

// Counts down to the next forced frame. With an interval of 3, frame 0 finds the countdown at 0,
// sets it to 3 and leaves 2; frames 1 and 2 bring it to 0, so frame 3 is forced again.
bool KeyFrameSchedule::next() {
  bool forced;
  if (interval_ > 0) {
    forced = countdown_ == 0;
    if (forced) countdown_ = interval_;
    --countdown_;
  } else {
    forced = frame_number_ == 0;
  }
  ++frame_number_;
  return forced;
}

int32_t compressor_frame_budget(int32_t datarate, uint32_t rate, uint32_t scale) {
  if (datarate <= 0 || rate == 0) return 0;
  // Computed in double, so large products cannot overflow before the division. 100 KB per second
  // at 30/1 is 102400 / 30 = 3413.3, truncated to 3413 bytes; results beyond the int32_t range are
  // held at its maximum.
  const double budget = static_cast<double>(datarate) * scale * 1024.0 / rate;
  return budget >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(budget);
}

namespace {

constexpr int kMaxDimension = 16384;
// Frame threads beyond this add delay and memory without speed at our frame sizes.
constexpr int kMaxAutoThreads = 16;
// Keyframe interval given to the encoder for "only the first frame".
constexpr int kEndlessGop = 1 << 30;

// The libraries' free functions take the address of a pointer and set it to null; here that is the
// operator's own parameter, which leaves the unique_ptr's copy alone.
struct ContextFree {
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const noexcept { sws_freeContext(s); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// The YUVJ formats are the full-range variants of planar YUV; other formats count as limited range
// here.
bool full_range(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

// Goes by the descriptor flag, so planar RGB formats count too. A format without a descriptor
// counts as not RGB.
bool is_rgb_format(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The slice counts the FFV1 encoder accepts: v × h slices with v ≤ h < 2v.
int ffv1_slice_count(int wanted) {
  static constexpr int kCounts[] = {1, 4, 6, 9, 12, 15, 16, 20, 24, 25, 30, 35, 36, 42, 48, 49, 56, 63, 64};
  // Picks the largest accepted count not above the wish: 10 gives 9, 3 gives 1, and anything over
  // 64 gives 64. The initial 4 stays only for a wish below 1.
  int best = 4;
  for (int c : kCounts)
    if (c <= wanted) best = c;
  return best;
}

int auto_threads() { return std::clamp(processor_count(), 1, kMaxAutoThreads); }

struct EncoderParameters {
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  uint32_t rate = 30;
  uint32_t scale = 1;
  int quality = 0;
  int keyframe = 0;
  int datarate = 0;
  int threads = 0;  // 0: the codec's own choice for this machine
};

// Opens the encoder of a catalog entry. Our quality, key frame and data rate values are
// translated into the encoder's own terms here and nowhere else.
ContextPtr open_encoder(const CodecDescriptor& d, const CodecSettings& s, const EncoderParameters& p,
                        int* frame_quality, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(std::string(d.encoder).c_str());
  if (!codec) {
    if (error) *error = "encoder not available";
    return nullptr;
  }
  ContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return nullptr;
  ctx->width = p.width;
  ctx->height = p.height;
  ctx->pix_fmt = p.format;
  AVRational tb{static_cast<int>(p.scale), static_cast<int>(p.rate)};
  // Gives the time base in lowest terms, so that one tick is one frame and encode() can use the
  // frame number as the timestamp. A rate of 60000 with scale 2002 becomes 1001/30000.
  av_reduce(&tb.num, &tb.den, p.scale, p.rate, INT32_MAX);
  ctx->time_base = tb;
  ctx->framerate = AVRational{tb.den, tb.num};
  ctx->sample_aspect_ratio = AVRational{1, 1};
  // Without B-frames packets leave in input order, on which the pairing of packets with frames by
  // plain counting depends.
  ctx->max_b_frames = 0;
  ctx->codec_tag = descriptor_fourcc(d);
  // These tags must agree with the ITU-601 coefficients and the range that start() gives the
  // scaler, or players would decode the colours differently from how they were converted.
  if (!is_rgb_format(p.format)) {
    ctx->colorspace = AVCOL_SPC_BT470BG;
    ctx->color_primaries = AVCOL_PRI_BT470BG;
    ctx->color_trc = AVCOL_TRC_SMPTE170M;
    ctx->color_range = full_range(p.format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  }
  if (d.temporal) {
    ctx->gop_size = p.keyframe > 0 ? p.keyframe : kEndlessGop;
    // An interval above 600, including the endless one, becomes 600 for mpeg4. The encoder may
    // then place key frames that KeyFrameSchedule did not force; take() still reports them, since
    // it reads the packet's own flag.
    if (d.encoder == "mpeg4") ctx->gop_size = std::min(ctx->gop_size, 600);
  }
  // An explicit count is capped. Otherwise libx264 gets 0, which lets it choose for itself, and
  // the other encoders get the processor count limited to 16.
  const int threads = p.threads > 0 ? std::min(p.threads, kMaxEncoderThreads)
                      : d.encoder == "libx264" ? 0 : auto_threads();
  ctx->thread_count = threads;

  AVDictionary* options = nullptr;
  auto set = [&](const char* key, const std::string& value) { av_dict_set(&options, key, value.c_str(), 0); };
  if (d.presets) set("preset", std::string(encoder_presets()[std::clamp<int>(s.preset, 0, int(encoder_presets().size()) - 1)]));
  if (d.encoder == "libx264") set("forced-idr", "1");
  if (d.slices) {
    // For FFV1 the level selects the bitstream version, and slices need version 3.
    ctx->level = 3;
    ctx->slices = ffv1_slice_count(s.slices > 0 ? s.slices : std::max(4, auto_threads()));
  }
  if (!d.predictions.empty()) {
    // A negative setting falls back to the catalog default; if that is negative too, the option
    // stays unset and the encoder uses its own.
    const int prediction = s.prediction >= 0 ? s.prediction : d.default_prediction;
    if (prediction >= 0) set("pred", std::to_string(prediction));
  }
  if (frame_quality) *frame_quality = 0;
  // A data rate takes precedence over quality where the codec supports one. It goes through the
  // truncated frame budget: 100 KB per second at 30/1 gives 3413 × 8 × 30 = 819120 bits per
  // second, slightly under the nominal 819200.
  if (d.data_rate && p.datarate > 0) {
    const int32_t budget = compressor_frame_budget(p.datarate, p.rate, p.scale);
    ctx->bit_rate = static_cast<int64_t>(budget) * 8 * p.rate / std::max<uint32_t>(p.scale, 1);
  } else if (d.quality == QualityControl::crf) {
    // A direct quality is in tenths here, so 235 becomes "23.5"; a negative one means that the
    // general quality value is mapped instead.
    const double crf = s.direct_quality >= 0 ? s.direct_quality / 10.0 : crf_for_quality(p.quality);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", crf);
    set("crf", text);
  } else if (d.quality == QualityControl::qscale) {
    const int q = s.direct_quality >= 0 ? s.direct_quality : qscale_for_quality(p.quality);
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // The encoder expects lambda units, 118 for each quantiser step, so a q of 4 becomes 472. The
    // value is also handed back, because in this mode the encoder reads the quality from each
    // picture and encode() must set it there.
    ctx->global_quality = FF_QP2LAMBDA * q;
    if (frame_quality) *frame_quality = ctx->global_quality;
  }
  const int rc = avcodec_open2(ctx.get(), codec, &options);
  // avcodec_open2() leaves the options it did not recognise in the dictionary, so it has to be
  // freed on success and on failure alike.
  av_dict_free(&options);
  if (rc < 0) {
    if (error) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(rc, text, sizeof text);
      *error = text;
    }
    return nullptr;
  }
  return ctx;
}

AVPixelFormat encoder_format(const CodecDescriptor& d, bool yuy2_input) {
  return static_cast<AVPixelFormat>(yuy2_input ? d.yuy2_pixel_format : d.rgb_pixel_format);
}

// Frames of the writer: what they are and how their rows lie.
struct InputLayout {
  // Stays AV_PIX_FMT_NONE for YC48, which has no libavcodec format here; RawYc48Encoder recognises
  // its input by that.
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool bottom_up = false;
  uint32_t frame_bytes = 0;
};

// Accepts bottom-up or top-down 24-bit RGB, YUY2 of even width (two pixels share their chroma)
// and, if allowed, YC48. Only RGB looks at the sign of the height; the other formats are taken as
// top-down either way.
std::optional<InputLayout> input_layout(const BITMAPINFOHEADER& h, bool yc48_allowed) {
  InputLayout l;
  l.width = h.biWidth;
  l.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The limit also keeps the frame size within 32 bits: at 48 bits per pixel, 16384 × 6 × 16384 is
  // 1,610,612,736 bytes.
  if (l.width <= 0 || l.width > kMaxDimension || l.height <= 0 || l.height > kMaxDimension) return std::nullopt;
  int bits;
  if (h.biCompression == ZF_BI_RGB && h.biBitCount == 24) {
    l.format = AV_PIX_FMT_BGR24;
    l.bottom_up = h.biHeight > 0;
    bits = 24;
  } else if (codec_same(h.biCompression, kFourccYuy2) && h.biBitCount == 16 && l.width % 2 == 0) {
    l.format = AV_PIX_FMT_YUYV422;
    bits = 16;
  } else if (yc48_allowed && codec_same(h.biCompression, kFourccYc48) && h.biBitCount == 48) {
    bits = 48;
  } else {
    return std::nullopt;
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, so the stride is
  // 16.
  l.stride = static_cast<int>(((static_cast<int64_t>(bits) * l.width + 7) / 8 + 3) / 4 * 4);
  l.frame_bytes = static_cast<uint32_t>(static_cast<int64_t>(l.stride) * l.height);
  return l;
}

// Writes BITMAPINFOHEADER + codec data as the output format of the record.
bool store_output_format(VideoCompressorImage& settings, uint32_t fourcc, int width, int height, int bits,
                         std::span<const uint8_t> extradata, uint32_t image_size) {
  const std::size_t size = sizeof(BITMAPINFOHEADER) + extradata.size();
  // Checked before anything is written, so a format that does not fit leaves the record as it was.
  if (size > kCompressorFormatCapacity) return false;
  BITMAPINFOHEADER h{};
  // The size covers the codec data behind the header, which is how a reader finds its length: 40
  // bytes of header and 45 of data give 85.
  h.biSize = static_cast<uint32_t>(size);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biCompression = fourcc;
  h.biSizeImage = image_size;
  std::memset(settings.output_format, 0, sizeof settings.output_format);
  std::memcpy(settings.output_format, &h, sizeof h);
  if (!extradata.empty()) std::memcpy(settings.output_format + sizeof h, extradata.data(), extradata.size());
  settings.output_format_size = static_cast<uint32_t>(size);
  return true;
}

// Release callback for buffers that wrap the caller's frame, whose memory must outlive the
// AVBuffer and is not ours to free.
void no_free(void*, uint8_t*) {}

// Runs one codec through libavcodec. It keeps a reference to the descriptor, which must outlive
// the object, but its own corrected copy of the settings.
class LavcVideoEncoder final : public VideoEncoder {
 public:
  LavcVideoEncoder(const CodecDescriptor& descriptor, const CodecSettings& settings)
      : descriptor_(descriptor), settings_(sanitise_codec_settings(descriptor, settings)) {}
  ~LavcVideoEncoder() override { end(); }

  bool start(const BITMAPINFOHEADER& input, uint32_t rate, uint32_t scale, VideoCompressorImage& settings) override {
    // Ends the previous run first, and the new context and scaler are moved into the members only
    // after every step has succeeded. After a failed start ctx_ is therefore null, and encode()
    // and flush() return false.
    end();
    const auto layout = input_layout(input, false);
    if (!layout || rate == 0 || scale == 0) return false;
    const bool yuy2 = layout->format == AV_PIX_FMT_YUYV422;
    if (yuy2 && descriptor_.yuy2_pixel_format < 0) return false;
    // A header size of 0 is accepted as unspecified; a larger one than needed is fine, because
    // only frame_bytes are read.
    if (input.biSizeImage != 0 && input.biSizeImage < layout->frame_bytes) return false;
    EncoderParameters p;
    p.width = layout->width;
    p.height = layout->height;
    p.format = encoder_format(descriptor_, yuy2);
    p.rate = rate;
    p.scale = scale;
    p.quality = settings.quality;
    p.keyframe = settings.keyframe;
    p.datarate = settings.datarate;
    p.threads = settings_.threads;
    ContextPtr ctx = open_encoder(descriptor_, settings_, p, &frame_quality_, nullptr);
    if (!ctx) return false;
    const int bits = ctx->bits_per_coded_sample > 0 ? ctx->bits_per_coded_sample : 24;
    // Size of one uncompressed picture without row padding, stored as biSizeImage: 640 × 480 in
    // planar 4:2:0 gives 460,800.
    const uint32_t image_size = static_cast<uint32_t>(av_image_get_buffer_size(p.format, p.width, p.height, 1));
    // An encoder without extradata gives an empty span, and the stored format is then the bare
    // header.
    const std::span<const uint8_t> extradata(ctx->extradata, ctx->extradata ? ctx->extradata_size : 0);
    if (!store_output_format(settings, descriptor_fourcc(descriptor_), p.width, p.height, bits, extradata, image_size))
      return false;

    SwsPtr sws(sws_alloc_context());
    if (!sws) return false;
    const bool big = static_cast<int64_t>(p.width) * p.height >= 640 * 480;
    bool ok = av_opt_set_int(sws.get(), "srcw", p.width, 0) >= 0 && av_opt_set_int(sws.get(), "srch", p.height, 0) >= 0 &&
              av_opt_set_int(sws.get(), "dstw", p.width, 0) >= 0 && av_opt_set_int(sws.get(), "dsth", p.height, 0) >= 0 &&
              av_opt_set_int(sws.get(), "src_format", layout->format, 0) >= 0 &&
              av_opt_set_int(sws.get(), "dst_format", p.format, 0) >= 0 &&
              // The libraries' usual conversion: it keeps the fast paths that pure
              // repacking (RGB to planar RGB, YUY2 to planar 4:2:2) and RGB to 4:2:0 have.
              av_opt_set_int(sws.get(), "sws_flags", SWS_BICUBIC, 0) >= 0;
    // Slice threads only pay on pictures large enough to keep them busy.
    av_opt_set_int(sws.get(), "threads", big ? std::min(auto_threads(), 8) : 1, 0);
    if (!ok || sws_init_context(sws.get(), nullptr, nullptr) < 0) return false;
    if (!is_rgb_format(p.format)) {
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
      // RGB input is full range and YUY2 limited. The target range follows the encoder's pixel
      // format, so the scaler stretches or compresses levels where the two differ.
      const int src_range = yuy2 ? 0 : 1;
      sws_setColorspaceDetails(sws.get(), coefficients, src_range, coefficients, full_range(p.format) ? 1 : 0, 0,
                               1 << 16, 1 << 16);
    }
    ctx_ = std::move(ctx);
    sws_ = std::move(sws);
    layout_ = *layout;
    format_ = p.format;
    // A fresh schedule makes the first frame of every run a key frame.
    schedule_ = KeyFrameSchedule(settings.keyframe);
    sent_ = returned_ = 0;
    draining_ = false;
    return true;
  }

  bool encode(std::span<const std::byte> frame, std::vector<std::byte>& out, bool& key) override {
    out.clear();
    key = false;
    // After the end of input has been signalled the encoder takes no more frames until it is
    // opened again.
    if (!ctx_ || draining_ || frame.size() < layout_.frame_bytes) return false;
    AVFrame* picture = free_picture();
    if (!picture || !convert(frame, picture)) return false;
    // Advanced only after the conversion, so a frame that fails to convert does not use up a
    // forced key frame.
    const bool forced = schedule_.next();
    picture->pts = static_cast<int64_t>(sent_);
    // Set for every frame, since a reused picture still carries the type of its earlier use.
    picture->pict_type = forced ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    picture->quality = frame_quality_;
    if (avcodec_send_frame(ctx_.get(), picture) < 0) return false;
    ++sent_;
    // Taking out everything finished after each send keeps the encoder's output empty, so the next
    // avcodec_send_frame() is not turned away with EAGAIN.
    if (!receive_ready()) return false;
    // The result of take() is dropped on purpose: no packet yet is a success with an empty `out`.
    // With a delay of two frames, the first two calls give nothing and held_frames() goes to 1 and
    // 2; the third returns frame 0 and the count stays at 2.
    return take(out, key), true;
  }

  // Includes packets waiting in ready_, and relies on the encoder giving one packet per frame.
  std::size_t held_frames() const override { return static_cast<std::size_t>(sent_ - returned_); }

  bool flush(std::vector<std::byte>& out, bool& key) override {
    out.clear();
    key = false;
    if (!ctx_) return false;
    // The null frame that ends the input is sent once, and only when the queue is empty while
    // frames are outstanding. receive_ready() then collects all the rest, and later calls just
    // take them one by one. With nothing outstanding the encoder stays open for further frames.
    if (ready_.empty() && !draining_ && sent_ > returned_) {
      draining_ = true;
      if (avcodec_send_frame(ctx_.get(), nullptr) < 0) return false;
      if (!receive_ready()) return false;
    }
    return take(out, key);
  }

  // May be called repeatedly or without a start; start() and the destructor both rely on that.
  void end() override {
    ready_.clear();
    pictures_.clear();
    sws_.reset();
    ctx_.reset();
    sent_ = returned_ = 0;
    draining_ = false;
  }

 private:
  // A picture the encoder no longer references (frame threads keep theirs for a while).
  AVFrame* free_picture() {
    // A picture is writable again once the encoder has dropped its references. The pool therefore
    // grows only until it covers the pictures the encoder holds at once, plus the one being
    // filled.
    for (FramePtr& p : pictures_)
      if (av_frame_is_writable(p.get())) return p.get();
    FramePtr p(av_frame_alloc());
    if (!p) return nullptr;
    p->format = format_;
    p->width = layout_.width;
    p->height = layout_.height;
    if (av_frame_get_buffer(p.get(), 0) < 0) return nullptr;
    pictures_.push_back(std::move(p));
    // The vector holds pointers, so this address stays valid when the pool grows.
    return pictures_.back().get();
  }

  // Wraps the caller's bytes as a read-only source frame without copying them and lets the scaler
  // write into the picture's own buffers.
  bool convert(std::span<const std::byte> frame, AVFrame* picture) {
    FramePtr source(av_frame_alloc());
    if (!source) return false;
    auto* base = reinterpret_cast<uint8_t*>(const_cast<std::byte*>(frame.data()));
    source->buf[0] = av_buffer_create(base, layout_.frame_bytes, no_free, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0]) return false;
    source->format = layout_.format;
    source->width = layout_.width;
    source->height = layout_.height;
    if (layout_.bottom_up) {
      // Starts at the last stored row and steps backwards, which turns the picture upright during
      // conversion. With 3 rows of 16 bytes the rows are read at offsets 32, 16 and 0.
      source->data[0] = base + static_cast<std::ptrdiff_t>(layout_.height - 1) * layout_.stride;
      source->linesize[0] = -layout_.stride;
    } else {
      source->data[0] = base;
      source->linesize[0] = layout_.stride;
    }
    return sws_scale_frame(sws_.get(), picture, source.get()) >= 0;
  }

  bool receive_ready() {
    for (;;) {
      PacketPtr packet(av_packet_alloc());
      if (!packet) return false;
      const int rc = avcodec_receive_packet(ctx_.get(), packet.get());
      // EAGAIN means the encoder wants more input, EOF that it is fully drained; both end the loop
      // normally.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      ready_.push_back(std::move(packet));
    }
  }

  // Hands out the oldest packet and counts its frame as returned. False just means that the queue
  // is empty.
  bool take(std::vector<std::byte>& out, bool& key) {
    if (ready_.empty()) return false;
    PacketPtr packet = std::move(ready_.front());
    ready_.pop_front();
    const auto* data = reinterpret_cast<const std::byte*>(packet->data);
    out.assign(data, data + packet->size);
    key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    ++returned_;
    return true;
  }

  const CodecDescriptor& descriptor_;
  CodecSettings settings_;
  ContextPtr ctx_;
  SwsPtr sws_;
  InputLayout layout_;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  // Lambda put into each picture in qscale mode, 0 in the others.
  int frame_quality_ = 0;
  KeyFrameSchedule schedule_;
  std::vector<FramePtr> pictures_;
  // Finished packets in frame order, not yet handed out.
  std::deque<PacketPtr> ready_;
  uint64_t sent_ = 0;
  uint64_t returned_ = 0;
  bool draining_ = false;
};

// YC48 frames stored as they are: every frame is a key frame of its own.
class RawYc48Encoder final : public VideoEncoder {
 public:
  bool start(const BITMAPINFOHEADER& input, uint32_t rate, uint32_t scale, VideoCompressorImage& settings) override {
    running_ = false;
    const auto layout = input_layout(input, true);
    // input_layout() accepts RGB and YUY2 here as well, so the format check is what limits this
    // encoder to YC48.
    if (!layout || layout->format != AV_PIX_FMT_NONE || rate == 0 || scale == 0) return false;
    if (!store_output_format(settings, kFourccYc48, layout->width, layout->height, 48, {}, layout->frame_bytes))
      return false;
    frame_bytes_ = layout->frame_bytes;
    running_ = true;
    return true;
  }
  bool encode(std::span<const std::byte> frame, std::vector<std::byte>& out, bool& key) override {
    out.clear();
    key = false;
    if (!running_ || frame.size() < frame_bytes_) return false;
    // Bytes beyond the computed frame size are not stored.
    out.assign(frame.begin(), frame.begin() + frame_bytes_);
    key = true;
    return true;
  }
  void end() override { running_ = false; }

 private:
  uint32_t frame_bytes_ = 0;
  bool running_ = false;
};

}  // namespace

bool probe_lavc_encoder(const CodecDescriptor& d, bool yuy2_input) {
  if (d.encoder.empty()) return false;
  const int format = yuy2_input ? d.yuy2_pixel_format : d.rgb_pixel_format;
  if (format < 0) return false;
  EncoderParameters p;
  p.width = 320;
  p.height = 240;
  p.format = static_cast<AVPixelFormat>(format);
  p.quality = d.default_quality;
  p.keyframe = d.default_keyframe;
  p.threads = 1;
  // Opening is the whole test: a missing encoder or refused parameters give null, and an opened
  // context is freed at once. The data rate stays 0, so the codec's default quality is what gets
  // tried.
  return open_encoder(d, default_codec_settings(d), p, nullptr, nullptr) != nullptr;
}

std::unique_ptr<VideoEncoder> make_lavc_encoder(const CodecDescriptor& d, const CodecSettings& settings) {
  // Tested before the encoder name, so a YC48 entry gets the raw writer even if it names no
  // encoder.
  if (d.input == CodecInput::yc48) return std::make_unique<RawYc48Encoder>();
  if (d.encoder.empty()) return nullptr;
  return std::make_unique<LavcVideoEncoder>(d, settings);
}

VideoEncoderFactory lavc_encoder_factory(const CodecTable& table) {
  return [&table](const VideoCompressorImage& record) -> std::unique_ptr<VideoEncoder> {
    // The lookup runs on each call, not when the factory is made, and entries without the
    // compressor flag or a descriptor give null.
    const int index = table.find(record.fourcc);
    if (index < 0 || !(table.entry(index).flags & kCodecCompressor)) return nullptr;
    const CodecDescriptor* d = table.descriptor(index);
    if (!d) return nullptr;
    return make_lavc_encoder(*d, table.settings_for_record(record));
  };
}

std::string encoder_description(const CodecDescriptor& d) {
  if (d.encoder.empty()) return std::string(d.name);
  const AVCodec* codec = avcodec_find_encoder_by_name(std::string(d.encoder).c_str());
  // Without the encoder in the library, the catalog's name for it has to do.
  if (!codec) return std::string(d.encoder);
  return std::string(codec->name) + (codec->long_name ? std::string(" ") + codec->long_name : std::string());
}

std::string encoder_library_version() { return LIBAVCODEC_IDENT; }

void install_lavc_encoder_factory() { set_video_encoder_factory(lavc_encoder_factory(codec_table())); }

}  // namespace zenfir
