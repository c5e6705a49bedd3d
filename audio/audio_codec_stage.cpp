/*
 * Implements the audio stages: PCM to PCM, any decodable format to PCM, and PCM to a coded format.
 * A decoding stage cuts its input into packets, decodes them and passes the frames through
 * PcmWriter; an encoding stage converts samples, collects them in a FIFO and takes them out in
 * encoder-sized frames. A convert call appends bytes to out and their sizes to packets, and input
 * that does not fill a block or frame waits for the next call. With end set, the codec stages
 * drain their codec and restart, ready for another stream.
 */
#include <algorithm>
#include <cstring>

#include "audio/audio_codec.h"
#include "audio/audio_stage.h"
#include "audio/av_audio.h"
#include "audio/pcm_converter.h"

namespace zenfir {
namespace {

// Limits on formats from files: far beyond real audio, small enough that no size
// computed from them overflows.
constexpr uint32_t kMaxCodecRate = 2'000'000;
constexpr uint16_t kMaxCodecChannels = 32;
// Limits how far resampling can multiply the sample count: 8000 Hz to 2000000 Hz is a factor of
// 250 and passes, 4000 Hz to the same rate is 500 and does not.
constexpr uint64_t kMaxRateRatio = 256;

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The raw PCM ids lie together in libavcodec's enumeration, directly before the ADPCM ones, so a
// range test finds them. feed_blocks uses this to send many blocks as one packet.
bool is_raw_pcm_codec(AVCodecID id) {
  return (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT) ||
         id == AV_CODEC_ID_PCM_ALAW || id == AV_CODEC_ID_PCM_MULAW;
}

// Streams that carry their own frame boundaries and are cut by libavcodec's parser.
bool is_self_framed(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_DTS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_AAC:
      return true;
    default:
      return false;
  }
}

// Run on both formats before a codec stage is made: the stages divide by the channel count and by
// the block size, so neither may be 0.
bool formats_sane(const WaveFormat& f, std::string* error) {
  if (f.channels == 0 || f.channels > kMaxCodecChannels) return fail(error, "unsupported channel count");
  if (f.rate == 0 || f.rate > kMaxCodecRate) return fail(error, "unsupported sample rate");
  if (f.block_align == 0) return fail(error, "block align 0");
  return true;
}

// Drops the lowest byte of each little-endian sample without rounding: 0x12345678, stored as 78 56
// 34 12, becomes 56 34 12. The result is appended; what out already holds stays.
void pack_s32_to_s24(const uint8_t* in, std::size_t samples, std::vector<std::byte>& out) {
  const std::size_t first = out.size();
  out.resize(first + samples * 3);
  auto* p = reinterpret_cast<uint8_t*>(out.data() + first);
  for (std::size_t i = 0; i < samples; ++i, in += 4) {
    *p++ = in[1];
    *p++ = in[2];
    *p++ = in[3];
  }
}

// ---------------------------------------------------------------------------------------

class PcmStage final : public AudioStage {
 public:
  bool setup(const WaveFormat& s, const WaveFormat& t) { return converter_.setup(s, t); }
  bool convert(std::span<const std::byte> in, bool end, std::vector<std::byte>& out,
               std::vector<std::size_t>& packets) override {
    // out may already hold data from earlier calls, so the packet size is the growth. A call that
    // yields nothing adds no packet.
    const std::size_t before = out.size();
    converter_.convert(in, out);
    if (out.size() > before) packets.push_back(out.size() - before);
    // Nothing is left to drain (a partial sample frame, one carried frame); the end of the
    // stream only starts the next one afresh.
    if (end) converter_.reset();
    return true;
  }
  bool reset() override {
    converter_.reset();
    return true;
  }
  std::size_t pending_bytes() const override { return converter_.pending_bytes(); }
  bool is_pcm_converter() const override { return true; }

 private:
  PcmConverter converter_;
};

// Turns decoded (or source PCM) samples of any layout into the target PCM bytes.
class PcmWriter {
 public:
  // Must come before the first write. For 3-byte samples out_fmt_ is the 32-bit format, and
  // pack24_ makes run cut the converted samples down.
  void target(const WaveFormat& t) {
    target_ = t;
    out_fmt_ = av::pcm_sample_format(t);
    pack24_ = t.is_integer_pcm() && t.block_align / t.channels == 3;
  }
  // Samples still inside the resampler are lost here, so a caller that wants them drains first.
  // The next write sets up a new resampler.
  void reset() {
    swr_.reset();
    av_channel_layout_uninit(&in_layout_);
  }
  ~PcmWriter() { av_channel_layout_uninit(&in_layout_); }

  // A stream may change its rate, sample format or channel layout midway. The old resampler is
  // then drained before the new one is set up, so its last samples come out ahead of those of the
  // new frame.
  bool write(const AVFrame* frame, std::vector<std::byte>& out, std::string* error) {
    if (!swr_ || frame->sample_rate != in_rate_ || frame->format != in_fmt_ ||
        av_channel_layout_compare(&frame->ch_layout, &in_layout_) != 0) {
      if (swr_) drain(out);
      if (!configure(frame, error)) return false;
    }
    return run(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
  }

  // Null input with 0 samples asks swresample for what it still holds back.
  void drain(std::vector<std::byte>& out) {
    if (swr_) run(nullptr, 0, out);
  }

 private:
  bool configure(const AVFrame* frame, std::string* error) {
    swr_.reset();
    av_channel_layout_uninit(&in_layout_);
    // Some decoders give a channel count without speaker positions. swresample needs positions to
    // map channels, so the default layout for that count is used, stereo for 2.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in_layout_, frame->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&in_layout_, &frame->ch_layout);
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, target_.channels);
    SwrContext* s = nullptr;
    int rc = swr_alloc_set_opts2(&s, &out_layout, out_fmt_, static_cast<int>(target_.rate), &in_layout_,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    if (rc >= 0) rc = swr_init(s);
    if (rc < 0) {
      // Freed by hand, because swr_ takes ownership only after a successful init.
      swr_free(&s);
      return fail(error, "sample conversion: " + av::error_text(rc));
    }
    swr_.reset(s);
    // Keep what the frame says, even when it said nothing, so that the next frame of
    // the same kind does not set the resampler up again.
    av_channel_layout_uninit(&in_layout_);
    av_channel_layout_copy(&in_layout_, &frame->ch_layout);
    in_rate_ = frame->sample_rate;
    in_fmt_ = frame->format;
    return true;
  }

  bool run(const uint8_t** in, int samples, std::vector<std::byte>& out) {
    // An upper bound that includes samples buffered by earlier calls. swr_convert may deliver
    // fewer, which is why the copies below use got and not room.
    const int room = swr_get_out_samples(swr_.get(), samples);
    if (room < 0) return false;
    if (room == 0) return true;
    // Counted in the resampler's format: 24-bit stereo takes 8 bytes per sample frame in buffer_
    // and 6 in out.
    const int bytes_per = av_get_bytes_per_sample(out_fmt_) * target_.channels;
    buffer_.resize(static_cast<std::size_t>(room) * bytes_per);
    uint8_t* dst = buffer_.data();
    const int got = swr_convert(swr_.get(), &dst, room, in, samples);
    if (got < 0) return false;
    if (pack24_) {
      pack_s32_to_s24(buffer_.data(), static_cast<std::size_t>(got) * target_.channels, out);
    } else {
      const auto* b = reinterpret_cast<const std::byte*>(buffer_.data());
      out.insert(out.end(), b, b + static_cast<std::size_t>(got) * bytes_per);
    }
    return true;
  }

  WaveFormat target_;
  AVSampleFormat out_fmt_ = AV_SAMPLE_FMT_NONE;
  bool pack24_ = false;
  av::Resampler swr_;
  AVChannelLayout in_layout_{};
  int in_rate_ = 0;
  int in_fmt_ = -1;
  std::vector<uint8_t> buffer_;
};

// ---------------------------------------------------------------------------------------

class DecodeStage final : public AudioStage {
 public:
  // The framing is chosen before start runs, because start creates a parser only for that kind.
  // The formats are kept so that later restarts can build the decoder again from them.
  bool open(const WaveFormat& source, const WaveFormat& target, std::string* error) {
    src_ = source;
    dst_ = target;
    id_ = static_cast<AVCodecID>(audio_decoder_id(source));
    if (id_ == AV_CODEC_ID_NONE) return fail(error, "no decoder for this audio format");
    codec_ = avcodec_find_decoder(id_);
    if (!codec_) return fail(error, "no decoder for this audio format");
    writer_.target(dst_);
    if (is_self_framed(id_)) {
      // AAC with an AudioSpecificConfig comes as raw frames, which no parser can cut:
      // each block handed over is taken as whole frames.
      framing_ = (id_ == AV_CODEC_ID_AAC && !source.codec_data().empty()) ? Framing::whole : Framing::parser;
    } else {
      // Formats without frame boundaries of their own are cut by the block size of the source
      // format.
      framing_ = Framing::blocks;
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return fail(error, "out of memory");
    return start(error);
  }

  bool convert(std::span<const std::byte> in, bool end, std::vector<std::byte>& out,
               std::vector<std::size_t>& packets) override {
    const std::size_t before = out.size();
    bool ok = true;
    switch (framing_) {
      case Framing::parser: ok = feed_parser(in, end, out); break;
      case Framing::whole:
        if (!in.empty()) ok = send(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
        break;
      case Framing::blocks: ok = feed_blocks(in, end, out); break;
    }
    // The order matters: the decoder first releases its delayed frames, which still pass through
    // the resampler, and then the resampler gives up its own tail.
    if (ok && end) {
      ok = send(nullptr, 0, out);
      writer_.drain(out);
    }
    if (out.size() > before) packets.push_back(out.size() - before);
    // A drained decoder accepts no more packets, so a new one is opened even after an error; the
    // error is still returned.
    if (end) ok = start(nullptr) && ok;
    return ok;
  }

  bool reset() override { return start(nullptr); }
  // Counts the bytes short of a block; what the parser or the decoder holds inside is not
  // included.
  std::size_t pending_bytes() const override { return held_.size(); }
  bool is_pcm_converter() const override { return false; }

 private:
  enum class Framing { parser, blocks, whole };

  // Builds decoder, parser and writer state from the stored formats. It serves the first open,
  // reset and the end of a stream, so nothing of an earlier stream carries over.
  bool start(std::string* error) {
    held_.clear();
    writer_.reset();
    parser_.reset();
    ctx_.reset(avcodec_alloc_context3(codec_));
    if (!ctx_) return fail(error, "out of memory");
    ctx_->sample_rate = static_cast<int>(src_.rate);
    // The speaker mask is used only if it names as many speakers as there are channels: 0x3F fits
    // 6 channels, but with 2 channels the default layout is taken.
    if (src_.tag == kWaveFormatExtensible && src_.channel_mask != 0 &&
        __builtin_popcount(src_.channel_mask) == src_.channels) {
      av_channel_layout_from_mask(&ctx_->ch_layout, src_.channel_mask);
    } else {
      av_channel_layout_default(&ctx_->ch_layout, src_.channels);
    }
    ctx_->block_align = src_.block_align;
    ctx_->bit_rate = static_cast<int64_t>(src_.avg_bytes) * 8;
    ctx_->bits_per_coded_sample = src_.bits;
    const auto data = src_.codec_data();
    if (!av::set_extradata(ctx_.get(), data.data(), data.size())) return fail(error, "codec data too large");
    // Merely a wish that many decoders ignore; PcmWriter converts whatever format the frames
    // really have.
    ctx_->request_sample_fmt = av::pcm_sample_format(dst_);
    const int rc = avcodec_open2(ctx_.get(), codec_, nullptr);
    if (rc < 0) return fail(error, std::string("decoder: ") + av::error_text(rc));
    if (framing_ == Framing::parser) {
      parser_.reset(av_parser_init(id_));
      // Without a parser, input blocks are taken as whole frames. The change stays in framing_, so
      // later restarts do not try again.
      if (!parser_) framing_ = Framing::whole;
    }
    return true;
  }

  bool feed_parser(std::span<const std::byte> in, bool end, std::vector<std::byte>& out) {
    // The parser reads ahead of the bytes it is given: its input needs zeroed padding.
    if (in.size() > (std::size_t{1} << 40)) return false;
    padded_.assign(in.size() + AV_INPUT_BUFFER_PADDING_SIZE, std::byte{0});
    if (!in.empty()) std::memcpy(padded_.data(), in.data(), in.size());
    const auto* data = reinterpret_cast<const uint8_t*>(padded_.data());
    std::size_t left = in.size();
    bool ok = true;
    // With end set the loop also runs without bytes: a parser knows that a frame is over when it
    // sees the next one, so an empty call is needed to get the last frame out.
    while (left > 0 || end) {
      uint8_t* frame = nullptr;
      int frame_size = 0;
      // The parser takes its length as an int, so large input goes in pieces of at most 1 MiB.
      const int chunk = static_cast<int>(std::min<std::size_t>(left, 1 << 20));
      const int used = av_parser_parse2(parser_.get(), ctx_.get(), &frame, &frame_size, data, chunk,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) return false;
      data += used;
      left -= static_cast<std::size_t>(used);
      // A failed frame is remembered in ok, but the frames behind it are still decoded.
      if (frame_size > 0) ok = send(frame, static_cast<std::size_t>(frame_size), out) && ok;
      // Stops when the bytes are used up; at the end of the stream it goes on until an empty call
      // yields no frame.
      if (left == 0 && (!end || frame_size == 0)) break;
    }
    return ok;
  }

  bool feed_blocks(std::span<const std::byte> in, bool end, std::vector<std::byte>& out) {
    const std::size_t block = src_.block_align;
    held_.insert(held_.end(), in.begin(), in.end());
    // Rounds down to whole blocks: with a block of 1024, 2500 held bytes give 2048 to decode now
    // and 452 for the next call.
    std::size_t whole = held_.size() / block * block;
    const auto* data = reinterpret_cast<const uint8_t*>(held_.data());
    bool ok = true;
    if (is_raw_pcm_codec(id_)) {
      // Raw samples have no block structure beyond the sample frame, so one packet can carry the
      // whole run.
      if (whole > 0) ok = send(data, whole, out);
    } else {
      for (std::size_t at = 0; at < whole; at += block) ok = send(data + at, block, out) && ok;
      // A short last block still holds samples for codecs that size blocks themselves.
      if (end && whole < held_.size()) {
        // The result is ignored on purpose of the stream's outcome: a tail the decoder cannot use
        // does not make the call fail.
        send(data + whole, held_.size() - whole, out);
        whole = held_.size();
      }
    }
    // Erased after sending, since data points into held_. A partial PCM sample frame left at the
    // end of the stream is cleared by start.
    held_.erase(held_.begin(), held_.begin() + whole);
    return ok;
  }

  // Sends one packet (nullptr: end of stream) and takes every frame it yields. A packet
  // the decoder refuses is skipped: damaged data costs its own samples only.
  bool send(const uint8_t* data, std::size_t size, std::vector<std::byte>& out) {
    int rc;
    if (data) {
      // The packet gets its own buffer because decoders may read past the data, and av_new_packet
      // adds the padding they need.
      if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0) return false;
      std::memcpy(packet_->data, data, size);
      rc = avcodec_send_packet(ctx_.get(), packet_.get());
      av_packet_unref(packet_.get());
    } else {
      rc = avcodec_send_packet(ctx_.get(), nullptr);
    }
    // The decoder takes no input until its finished frames are fetched. Once receive has emptied
    // it, the same packet is sent again; without this its samples would be missing.
    if (rc == AVERROR(EAGAIN)) {
      if (!receive(out)) return false;
      if (data) return send(data, size, out);
    }
    return receive(out);
  }

  // Takes frames until the decoder wants more input or has ended. False means that the conversion
  // to the target failed, not the decoding.
  bool receive(std::vector<std::byte>& out) {
    for (;;) {
      const int rc = avcodec_receive_frame(ctx_.get(), frame_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return true;  // a damaged frame: nothing from it
      const bool ok = writer_.write(frame_.get(), out, nullptr);
      av_frame_unref(frame_.get());
      if (!ok) return false;
    }
  }

  WaveFormat src_, dst_;
  AVCodecID id_ = AV_CODEC_ID_NONE;
  const AVCodec* codec_ = nullptr;
  Framing framing_ = Framing::blocks;
  av::CodecContext ctx_;
  av::Parser parser_;
  av::Packet packet_;
  av::Frame frame_;
  PcmWriter writer_;
  std::vector<std::byte> held_;
  std::vector<std::byte> padded_;
};

// ---------------------------------------------------------------------------------------

class EncodeStage final : public AudioStage {
 public:
  // entry is kept by address and must outlive the stage; open_codec_stage passes one from the
  // static encoder list.
  bool open(const WaveFormat& source, const WaveFormat& target, const AudioEncoderEntry& entry,
            std::string* error) {
    src_ = source;
    dst_ = target;
    entry_ = &entry;
    in_fmt_ = av::pcm_sample_format(source);
    if (in_fmt_ == AV_SAMPLE_FMT_NONE) return fail(error, "source is not PCM");
    // The reverse of the packing in PcmWriter: swresample cannot read 3-byte samples, so
    // push_samples widens them first.
    unpack24_ = source.is_integer_pcm() && source.block_align / source.channels == 3;
    frame_bytes_ = source.block_align;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return fail(error, "out of memory");
    return start(error);
  }

  // Bytes pass from held_ through the sample conversion into the FIFO, and from there to the
  // encoder in frames. At the end the short last frame goes in before the encoder is flushed, and
  // then start opens a new encoder, since a flushed one takes no more input.
  bool convert(std::span<const std::byte> in, bool end, std::vector<std::byte>& out,
               std::vector<std::size_t>& packets) override {
    held_.insert(held_.end(), in.begin(), in.end());
    const std::size_t whole = held_.size() / frame_bytes_ * frame_bytes_;
    bool ok = push_samples(whole, out, packets);
    // Erased even if the push failed, so the same samples are not fed twice.
    held_.erase(held_.begin(), held_.begin() + whole);
    if (ok) ok = encode_ready(end, out, packets);
    if (ok && end) ok = flush(out, packets);
    if (end) ok = start(nullptr) && ok;
    return ok;
  }

  bool reset() override { return start(nullptr); }
  // FIFO samples are counted back into source bytes: 576 waiting samples of 16-bit stereo are 576
  // * 4 = 2304 bytes.
  std::size_t pending_bytes() const override {
    return held_.size() + (fifo_ ? static_cast<std::size_t>(av_audio_fifo_size(fifo_.get())) * frame_bytes_ : 0);
  }
  bool is_pcm_converter() const override { return false; }

 private:
  bool start(std::string* error) {
    held_.clear();
    pts_ = 0;
    if (!av::open_encoder(*entry_, dst_, ctx_, error)) return false;
    // dst_ promises a fixed block size to whoever reads the stream, so an encoder that settled on
    // another one cannot be used.
    if ((entry_->tag == kWaveFormatMsAdpcm || entry_->tag == kWaveFormatImaAdpcm) &&
        ctx_->block_align != dst_.block_align)
      return fail(error, "the encoder cannot write this block size");
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, src_.channels);
    SwrContext* s = nullptr;
    int rc = swr_alloc_set_opts2(&s, &ctx_->ch_layout, ctx_->sample_fmt, ctx_->sample_rate, &layout, in_fmt_,
                                 static_cast<int>(src_.rate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (rc >= 0) rc = swr_init(s);
    if (rc < 0) {
      swr_free(&s);
      return fail(error, "sample conversion: " + av::error_text(rc));
    }
    swr_.reset(s);
    // 4096 samples is the starting size; av_audio_fifo_write enlarges the FIFO when more arrive.
    fifo_.reset(av_audio_fifo_alloc(ctx_->sample_fmt, ctx_->ch_layout.nb_channels, 4096));
    if (!fifo_) return fail(error, "out of memory");
    return true;
  }

  bool push_samples(std::size_t bytes, std::vector<std::byte>&, std::vector<std::size_t>&) {
    if (bytes == 0) return true;
    const int samples = static_cast<int>(bytes / frame_bytes_);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(held_.data());
    if (unpack24_) {
      unpacked_.resize(static_cast<std::size_t>(samples) * src_.channels * 4);
      const uint8_t* p = in;
      // The three bytes become the upper ones of a 32-bit sample, which keeps full scale: 56 34 12
      // turns into 00 56 34 12, so 0x123456 is read as 0x12345600.
      for (std::size_t i = 0; i < static_cast<std::size_t>(samples) * src_.channels; ++i, p += 3) {
        unpacked_[4 * i] = 0;
        unpacked_[4 * i + 1] = p[0];
        unpacked_[4 * i + 2] = p[1];
        unpacked_[4 * i + 3] = p[2];
      }
      in = unpacked_.data();
    }
    const int room = swr_get_out_samples(swr_.get(), samples);
    if (room < 0) return false;
    uint8_t** planes = nullptr;
    int line = 0;
    // Planar formats need one pointer per channel, hence the array. At least one sample is
    // requested, because a size of 0 is refused.
    if (av_samples_alloc_array_and_samples(&planes, &line, ctx_->ch_layout.nb_channels, std::max(room, 1),
                                           ctx_->sample_fmt, 0) < 0)
      return false;
    const int got = swr_convert(swr_.get(), planes, room, &in, samples);
    bool ok = got >= 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), got) == got;
    // planes[0] owns the one block behind all the planes, so it is freed before the array that
    // holds the pointer.
    av_freep(&planes[0]);
    av_freep(&planes);
    return ok;
  }

  // Cuts the FIFO into frames of the encoder's size. With a size of 1152 and 3000 samples waiting,
  // two frames go out and 696 samples stay for the next call, or become the last frame if end is
  // set. An encoder that takes variable sizes gets everything at once.
  bool encode_ready(bool end, std::vector<std::byte>& out, std::vector<std::size_t>& packets) {
    const bool variable = ctx_->frame_size <= 0 || (ctx_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    for (;;) {
      const int have = av_audio_fifo_size(fifo_.get());
      if (have == 0) return true;
      int take;
      if (variable) {
        take = have;
      } else if (have >= ctx_->frame_size) {
        take = ctx_->frame_size;
      } else if (end) {
        take = have;
      } else {
        return true;
      }
      if (!encode_frame(take, out, packets)) return false;
    }
  }

  bool encode_frame(int samples, std::vector<std::byte>& out, std::vector<std::size_t>& packets) {
    AVFrame* f = frame_.get();
    const bool short_ok = ctx_->frame_size <= 0 ||
                          (ctx_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    // 696 last samples go out as they are if the encoder accepts a short frame; otherwise the
    // frame has 1152 samples and the final 456 are silence.
    const int size = short_ok ? samples : ctx_->frame_size;
    f->nb_samples = size;
    f->format = ctx_->sample_fmt;
    f->sample_rate = ctx_->sample_rate;
    // A new buffer for each frame, because the encoder may still hold a reference to the one
    // before.
    if (av_channel_layout_copy(&f->ch_layout, &ctx_->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
      av_frame_unref(f);
      return false;
    }
    if (size > samples)  // the codec takes whole frames only: pad the last one with silence
      av_samples_set_silence(f->extended_data, samples, size - samples, ctx_->ch_layout.nb_channels,
                             ctx_->sample_fmt);
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), samples) != samples) {
      av_frame_unref(f);
      return false;
    }
    f->pts = pts_;
    // Counts samples, padding included, so the next frame starts where this one ends.
    pts_ += size;
    const int rc = avcodec_send_frame(ctx_.get(), f);
    av_frame_unref(f);
    if (rc < 0) return false;
    return receive(out, packets);
  }

  // A null frame tells the encoder that the input is over; it then releases the packets it was
  // delaying.
  bool flush(std::vector<std::byte>& out, std::vector<std::size_t>& packets) {
    if (avcodec_send_frame(ctx_.get(), nullptr) < 0) return false;
    return receive(out, packets);
  }

  // Unlike in decoding, an error here ends the call with false. The size of each packet is
  // recorded, because the joined bytes in out do not show where one ends and the next begins.
  bool receive(std::vector<std::byte>& out, std::vector<std::size_t>& packets) {
    for (;;) {
      const int rc = avcodec_receive_packet(ctx_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      const auto* b = reinterpret_cast<const std::byte*>(packet_->data);
      out.insert(out.end(), b, b + packet_->size);
      packets.push_back(static_cast<std::size_t>(packet_->size));
      av_packet_unref(packet_.get());
    }
  }

  WaveFormat src_, dst_;
  const AudioEncoderEntry* entry_ = nullptr;
  AVSampleFormat in_fmt_ = AV_SAMPLE_FMT_NONE;
  bool unpack24_ = false;
  std::size_t frame_bytes_ = 1;
  av::CodecContext ctx_;
  av::Resampler swr_;
  av::Fifo fifo_;
  av::Packet packet_;
  av::Frame frame_;
  int64_t pts_ = 0;
  std::vector<std::byte> held_;
  std::vector<uint8_t> unpacked_;
};

}  // namespace

std::unique_ptr<AudioStage> open_pcm_stage(const WaveFormat& source, const WaveFormat& target) {
  auto stage = std::make_unique<PcmStage>();
  if (!stage->setup(source, target)) return nullptr;
  return stage;
}

std::unique_ptr<AudioStage> open_codec_stage(const WaveFormat& source, const WaveFormat& target,
                                             std::string* error) {
  if (!formats_sane(source, error) || !formats_sane(target, error)) return nullptr;
  // The target decides the direction. A PCM source also goes through the decoding stage, since
  // audio_decoder_id has decoders for raw samples too.
  if (target.is_pcm_like()) {
    if (av::pcm_sample_format(target) == AV_SAMPLE_FMT_NONE) {
      fail(error, "unsupported PCM target");
      return nullptr;
    }
    // Multiplying instead of dividing avoids rounding, and 64 bits leave room for the product.
    const uint64_t a = source.rate, b = target.rate;
    if (a > b * kMaxRateRatio || b > a * kMaxRateRatio) {
      fail(error, "sample rates too far apart");
      return nullptr;
    }
    auto stage = std::make_unique<DecodeStage>();
    if (!stage->open(source, target, error)) return nullptr;
    return stage;
  }
  const AudioEncoderEntry* entry = audio_encoder_for_tag(target.tag);
  // The list also has an entry for plain PCM with an empty encoder name, and that one cannot be
  // opened.
  if (!entry || entry->encoder.empty()) {
    fail(error, "no encoder for this audio format");
    return nullptr;
  }
  // With equal rates swresample changes only the sample format and holds no samples back, so
  // EncodeStage needs no drain for it. Another rate or channel count has to be converted before
  // this stage.
  if (!source.is_pcm_like() || source.rate != target.rate || source.channels != target.channels) {
    fail(error, "the encoder takes PCM of its own rate and channel count only");
    return nullptr;
  }
  auto stage = std::make_unique<EncodeStage>();
  if (!stage->open(source, target, *entry, error)) return nullptr;
  return stage;
}

}  // namespace zenfir
