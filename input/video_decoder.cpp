#include "input/video_decoder.h"
#include "input/band_runner.h"
#include "platform/cpu.h"
#include "input/decoder_frame_pool.h"
#include "platform/aligned_buffer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <set>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}


namespace zenfir {

namespace {

constexpr int kMaxDimension = 32768;
constexpr std::size_t kMinPacketCapacity = 2097152;
// How far beyond the wanted frame the decoder may read before it gives up on it: the
// codec's reorder delay plus its frame threads are far below this.
constexpr int32_t kMaxReadAhead = 256;
// Threads that convert a frame the caller waits for.
int synchronous_convert_threads() { return std::clamp(processor_count() / 2, 1, 8); }

uint32_t fourcc_case(uint32_t fourcc, int (*convert)(int)) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(fourcc >> (8 * i));
    out |= static_cast<uint32_t>(static_cast<unsigned char>(convert(c))) << (8 * i);
  }
  return out;
}

using FramePtr = AvFramePtr;

struct PacketFree {
  void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct ContextFree {
  void operator()(AVCodecContext* context) const noexcept { free_decoder_context(context); }
};

struct Picture {
  int32_t index;  // display index
  FramePtr frame;
};

std::optional<OutputPixelFormat> choose_output(uint32_t open_flags, bool yuy2_setting) {
  const bool yuy2_only = open_flags & kDeliverYuy2Only;
  const bool rgb24_only = open_flags & kDeliverRgb24Only;
  const bool rgb32_only = open_flags & kDeliverRgb32Only;
  // libavcodec plus the scaler can produce every one of them, so the first the
  // restrictions allow is the one taken.
  if (yuy2_setting && !rgb24_only && !rgb32_only) return OutputPixelFormat::yuy2;
  if (!yuy2_only && !rgb32_only) return OutputPixelFormat::rgb24;
  if (!yuy2_only && !rgb24_only) return OutputPixelFormat::rgb32;
  if (!yuy2_only && !rgb24_only && !rgb32_only) return OutputPixelFormat::rgb555;
  return std::nullopt;
}

bool rgb_pictures(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor && (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// The pixel format of the stream's pictures, for a codec that tells it only once it has
// decoded one: the first stored frames go through a decoder of their own, on one thread.
// AV_PIX_FMT_NONE when no picture comes out of the first few frames.
// `buffer` is the decoder's packet buffer, padding included.
template <typename Configure>
AVPixelFormat probe_picture_format(const AVCodec* codec, Configure& configure, const PacketReader& read,
                                   std::span<std::byte> buffer) {
  constexpr int32_t kProbeFrames = 8;
  std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!context || !packet || !frame || !configure(*context, 1) || avcodec_open2(context.get(), codec, nullptr) < 0)
    return AV_PIX_FMT_NONE;
  if (buffer.size() <= AV_INPUT_BUFFER_PADDING_SIZE) return AV_PIX_FMT_NONE;
  const std::size_t capacity = buffer.size() - AV_INPUT_BUFFER_PADDING_SIZE;
  for (int32_t n = 0; n < kProbeFrames; ++n) {
    const auto bytes = read(n, buffer.first(capacity));
    if (!bytes || *bytes == 0 || *bytes > capacity) continue;
    std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(*bytes), AV_INPUT_BUFFER_PADDING_SIZE, std::byte{0});
    packet->data = reinterpret_cast<uint8_t*>(buffer.data());
    packet->size = static_cast<int>(*bytes);
    if (avcodec_send_packet(context.get(), packet.get()) < 0) continue;
    if (avcodec_receive_frame(context.get(), frame.get()) == 0) return static_cast<AVPixelFormat>(frame->format);
  }
  avcodec_send_packet(context.get(), nullptr);
  if (avcodec_receive_frame(context.get(), frame.get()) == 0) return static_cast<AVPixelFormat>(frame->format);
  return context->pix_fmt;
}

}  // namespace

int codec_id_for_fourcc(uint32_t fourcc) {
  if (fourcc == 0) return AV_CODEC_ID_NONE;
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  for (uint32_t candidate : {fourcc, fourcc_case(fourcc, ::toupper), fourcc_case(fourcc, ::tolower)}) {
    const AVCodecID id = av_codec_get_id(tables, candidate);
    if (id != AV_CODEC_ID_NONE) return id;
  }
  return AV_CODEC_ID_NONE;
}

struct VideoDecoder::State {
  VideoDecoderConfig config;
  std::vector<std::byte> format;
  BITMAPINFOHEADER source{};
  BITMAPINFOHEADER output{};
  OutputPixelFormat output_format = OutputPixelFormat::rgb24;
  uint32_t codec_tag = 0;
  std::unique_ptr<AVCodecContext, ContextFree> context;
  std::unique_ptr<AVPacket, PacketFree> packet;
  // Room for the largest stored frame; committed only as far as frames are read into it.
  AlignedBuffer packet_buffer;
  std::vector<uint8_t> palette;  // AVI colour table as libavcodec palette side data
  FrameConverter converter;
  // Threads for the conversion of a frame someone waits for (decode()); made at the first.
  std::unique_ptr<BandRunner> band_runner;

  int32_t start = -1;       // keyframe of the last restart
  int32_t next_feed = -1;   // next stored frame to send
  int32_t last_asked = -1;  // last frame handed out since restart
  int32_t last_index = -1;  // display index of the last picture received
  bool sent_palette = false;
  bool draining = false;
  bool drained = false;
  int64_t drain_count = 0;
  bool received_any = false;
  std::set<int32_t> empty;       // stored frames that were empty or unreadable
  std::deque<Picture> ready;     // pictures received but not yet asked for
  FramePtr previous;             // the picture shown last (for empty frames)
  int32_t previous_index = -1;
  const PacketReader* reader = nullptr;  // the packet reader of the running call
  bool independent_frames = false;

  void receive_all();
  void feed_one();
};

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::open(VideoDecoderConfig config, std::string* error) {
  auto fail = [&](const char* message) -> std::unique_ptr<VideoDecoder> {
    if (error) *error = message;
    return nullptr;
  };
  if (config.format.size() < sizeof(BITMAPINFOHEADER)) return fail("video format shorter than 40 bytes");
  if (!config.read_packet) return fail("no packet reader");
  auto state = std::make_unique<State>();
  std::memcpy(&state->source, config.format.data(), sizeof(BITMAPINFOHEADER));
  const int width = state->source.biWidth;
  const int height = state->source.biHeight == INT32_MIN ? 0 : std::abs(state->source.biHeight);
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
    return fail("video frame size out of range");

  int id = codec_id_for_fourcc(config.handler);
  state->codec_tag = config.handler;
  if (id == AV_CODEC_ID_NONE) {
    id = codec_id_for_fourcc(state->source.biCompression);
    state->codec_tag = state->source.biCompression;
  }
  if (id == AV_CODEC_ID_NONE) return fail("no decoder for this four-character code");
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(id));
  if (!codec) return fail("the decoder for this format is not available");

  auto output_format = choose_output(config.open_flags, config.decompress_to_yuy2);
  if (!output_format) return fail("no allowed output format");

  const std::size_t extra = config.format.size() - sizeof(BITMAPINFOHEADER);
  auto configure = [&](AVCodecContext& context, int threads) {
    context.codec_tag = state->codec_tag;
    context.width = width;
    context.height = height;
    context.bits_per_coded_sample = state->source.biBitCount;
    context.thread_count = threads;
    context.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (extra > 0) {
      context.extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context.extradata) return false;
      std::memcpy(context.extradata, config.format.data() + sizeof(BITMAPINFOHEADER), extra);
      context.extradata_size = static_cast<int>(extra);
    }
    return true;
  };

  state->context.reset(avcodec_alloc_context3(codec));
  state->packet.reset(av_packet_alloc());
  if (!state->context || !state->packet) return fail("out of memory");
  AVCodecContext& context = *state->context;
  // 0 lets the codec library choose, as its own tools do: the fair measure of "as fast
  // as the library decodes" is the library's own default.
  if (!configure(context, config.threads > 0 ? config.threads : 0)) return fail("out of memory");
  const bool palette = state->source.biBitCount > 0 && state->source.biBitCount <= 8;
  if (palette) {
    // Palette codecs take their colour table as side data of the first packet.
    const std::size_t entries = std::min<std::size_t>(extra / 4, 256);
    state->palette.assign(AVPALETTE_SIZE, 0);
    for (std::size_t i = 0; i < entries; ++i) {
      const auto* q = reinterpret_cast<const uint8_t*>(config.format.data()) + sizeof(BITMAPINFOHEADER) + 4 * i;
      const uint32_t argb = 0xFF000000u | (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
      std::memcpy(state->palette.data() + 4 * i, &argb, 4);
    }
  }
  use_decoder_frame_pool(context);
  if (avcodec_open2(&context, codec, nullptr) < 0) return fail("the decoder refused the format");
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
  const std::size_t image = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 6;
  const std::size_t capacity = std::max({image, kMinPacketCapacity, std::size_t{state->source.biSizeImage}});
  auto packet_buffer = AlignedBuffer::allocate(capacity + AV_INPUT_BUFFER_PADDING_SIZE);
  if (!packet_buffer) return fail("out of memory");
  state->packet_buffer = std::move(*packet_buffer);
  // The option "decompress as YUY2" asks the codec for YUY2 pictures, which a codec whose
  // pictures are RGB (lossless RGB codecs, palette images) does not offer: such a stream
  // decodes to RGB, as it is stored, unless only YUY2 is allowed. An intra-frame or lossless
  // codec that names its pixel format only in a picture (FFV1) is asked with its first
  // frame; the lossy inter-frame codecs (MPEG-4, H.264 and their kind) carry YUV pictures.
  if (*output_format == OutputPixelFormat::yuy2 && !(config.open_flags & kDeliverYuy2Only)) {
    AVPixelFormat native = palette ? AV_PIX_FMT_PAL8 : context.pix_fmt;
    const bool cheap_to_ask = descriptor && ((descriptor->props & AV_CODEC_PROP_INTRA_ONLY) ||
                                             ((descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
                                              !(descriptor->props & AV_CODEC_PROP_LOSSY)));
    if (native == AV_PIX_FMT_NONE && cheap_to_ask)
      native = probe_picture_format(codec, configure, config.read_packet, state->packet_buffer.bytes());
    if (rgb_pictures(native)) output_format = choose_output(config.open_flags, false);
    if (!output_format) return fail("no allowed output format");
  }
  const auto header = output_bitmap_header(*output_format, width, height);
  if (!header) return fail("video frame size out of range");
  state->output_format = *output_format;
  state->output = *header;
  state->independent_frames =
      descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) && context.active_thread_type == 0;

  state->config = std::move(config);
  state->format.assign(state->config.format.begin(), state->config.format.end());
  state->config.format = state->format;
  return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(state)));
}

const BITMAPINFOHEADER& VideoDecoder::output_header() const { return state_->output; }
OutputPixelFormat VideoDecoder::output_format() const { return state_->output_format; }
std::size_t VideoDecoder::packet_capacity() const {
  return state_->packet_buffer.size() - AV_INPUT_BUFFER_PADDING_SIZE;
}
int32_t VideoDecoder::position() const { return state_->start < 0 ? -1 : state_->last_asked + 1; }

void VideoDecoder::restart(int32_t start) {
  State& s = *state_;
  avcodec_flush_buffers(s.context.get());
  s.start = std::max(start, 0);
  s.next_feed = s.start;
  s.last_asked = s.start - 1;
  s.last_index = -1;
  s.draining = s.drained = s.received_any = false;
  s.drain_count = 0;
  s.sent_palette = false;
  s.empty.clear();
  s.ready.clear();
  s.previous.reset();
  s.previous_index = -1;
}

void VideoDecoder::State::receive_all() {
  for (;;) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    const int result = avcodec_receive_frame(context.get(), frame.get());
    if (result == AVERROR_EOF) {
      drained = true;
      return;
    }
    if (result < 0) return;
    // A picture comes out when the chunk fed `has_b_frames` later went in; the chunk
    // that released it therefore tells its place in display order.
    // Pictures drained at the end are released by the chunks that would follow the last.
    const int64_t release = frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts
                            : draining                       ? int64_t{config.frame_count} + drain_count++
                                                             : int64_t{last_index} + 1 + context->has_b_frames;
    int32_t index = last_index + 1;
    const int64_t by_release = release - context->has_b_frames;
    if (by_release > last_index) index = static_cast<int32_t>(std::min<int64_t>(by_release, INT32_MAX));
    if (!received_any) index = std::max(index, start);
    received_any = true;
    last_index = index;
    ready.push_back(Picture{index, std::move(frame)});
  }
}

void VideoDecoder::State::feed_one() {
  if (draining) {
    receive_all();
    return;
  }
  if (next_feed >= config.frame_count) {
    avcodec_send_packet(context.get(), nullptr);
    draining = true;
    receive_all();
    return;
  }
  const int32_t frame = next_feed++;
  const std::size_t capacity = packet_buffer.size() - AV_INPUT_BUFFER_PADDING_SIZE;
  const auto bytes = (*reader)(frame, std::span<std::byte>(packet_buffer.data(), capacity));
  if (!bytes || *bytes == 0 || *bytes > capacity) {
    empty.insert(frame);
    return;
  }
  AVPacket& p = *packet;
  av_packet_unref(&p);
  if (av_new_packet(&p, static_cast<int>(*bytes)) < 0) {
    empty.insert(frame);
    return;
  }
  std::memcpy(p.data, packet_buffer.data(), *bytes);
  p.pts = p.dts = frame;
  if (!palette.empty() && !sent_palette) {
    if (uint8_t* side = av_packet_new_side_data(&p, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE))
      std::memcpy(side, palette.data(), AVPALETTE_SIZE);
    sent_palette = true;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int result = avcodec_send_packet(context.get(), &p);
    if (result != AVERROR(EAGAIN)) break;
    receive_all();  // the codec wants its finished pictures taken first
  }
  av_packet_unref(&p);
  receive_all();
}

bool VideoDecoder::decodes_frames_independently() const { return state_->independent_frames; }

std::unique_ptr<VideoDecoder> VideoDecoder::open_sibling() const {
  VideoDecoderConfig config = state_->config;
  return open(std::move(config), nullptr);
}

std::size_t VideoDecoder::convert(const AVFrame& picture, std::span<std::byte> output,
                                  FrameConverter& converter) const {
  const State& s = *state_;
  return converter.convert(picture, s.output_format, s.output.biWidth, s.output.biHeight, output, s.config.color);
}

DecodeStatus VideoDecoder::decode(int32_t k, std::span<std::byte> output) {
  AvFramePtr picture;
  const DecodeStatus status = decode_picture(k, picture);
  if (status != DecodeStatus::decoded && status != DecodeStatus::kept) return status;
  State& s = *state_;
  // The caller waits for this frame (it was asked for out of order, or nothing decodes
  // ahead): its conversion is split over a few threads instead of running on the caller's
  // alone, which on a random access cost as much as decoding the frame. Frame 0 alone is
  // what opening a file and its thumbnail read: a file only opened starts no threads.
  if (!s.band_runner && k > 0) {
    s.band_runner = std::make_unique<BandRunner>(synchronous_convert_threads());
    s.converter.set_band_runner(s.band_runner.get());
  }
  return convert(*picture, output, s.converter) ? status : DecodeStatus::failed;
}

DecodeStatus VideoDecoder::decode_picture(int32_t k, AvFramePtr& picture, const PacketReader* reader) {
  State& s = *state_;
  picture.reset();
  s.reader = reader ? reader : &s.config.read_packet;
  struct ResetReader {
    State& s;
    ~ResetReader() { s.reader = nullptr; }
  } reset_reader{s};
  if (s.start < 0 || k < s.last_asked + 1 || k < s.start) restart(k);
  s.last_asked = k;
  auto take_previous_up_to = [&](int32_t limit) {
    while (!s.ready.empty() && s.ready.front().index < limit) {
      s.previous = std::move(s.ready.front().frame);
      s.previous_index = s.ready.front().index;
      s.ready.pop_front();
    }
  };
  for (;;) {
    take_previous_up_to(k);
    const bool empty_frame = s.empty.count(k) != 0;
    if (!s.ready.empty()) {
      Picture& next = s.ready.front();
      if (next.index == k && !empty_frame) {
        s.previous = std::move(next.frame);
        s.previous_index = k;
        s.ready.pop_front();
        picture.reset(av_frame_clone(s.previous.get()));
        return picture ? DecodeStatus::decoded : DecodeStatus::failed;
      }
      if (next.index > k || (empty_frame && next.index >= k)) break;
    }
    if (s.drained || s.next_feed - k > kMaxReadAhead) break;
    s.feed_one();
  }
  // Picture k is not coming: an empty frame or one the codec could not show.
  if (s.previous) {
    picture.reset(av_frame_clone(s.previous.get()));
    return picture ? DecodeStatus::kept : DecodeStatus::failed;
  }
  if (!s.empty.count(k) && !s.ready.empty() && s.ready.front().index > k) return DecodeStatus::need_earlier;
  return DecodeStatus::failed;
}

}  // namespace zenfir
