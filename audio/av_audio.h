#pragma once

// Ownership wrappers for the libavcodec / libswresample objects of the codec layer.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <memory>
#include <string>

namespace zenfir::av {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserFree {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Parser = std::unique_ptr<AVCodecParserContext, ParserFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoFree>;

inline std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Copies codec data into a freshly allocated, padded extradata block.
inline bool set_extradata(AVCodecContext* c, const uint8_t* data, std::size_t size) {
  if (size == 0) return true;
  if (size > 1 << 20) return false;
  c->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!c->extradata) return false;
  std::memcpy(c->extradata, data, size);
  c->extradata_size = static_cast<int>(size);
  return true;
}

}  // namespace zenfir::av

#include <vector>

#include "audio/audio_codec.h"

namespace zenfir::av {

// Opens the libavcodec encoder of `entry` for `target` (rate, channels, bit rate or bits,
// block size) as the converter and the format builder both need it.
bool open_encoder(const AudioEncoderEntry& entry, const WaveFormat& target, CodecContext& out,
                  std::string* error);

// libswresample's sample format for PCM of this container width, or AV_SAMPLE_FMT_NONE.
// 24-bit integer samples travel as 32-bit ones (packed and unpacked by the stages).
AVSampleFormat pcm_sample_format(const WaveFormat& pcm);

}  // namespace zenfir::av
