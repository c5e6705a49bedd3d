#pragma once

// Ownership wrappers for the libav objects of the catch-all reader, and decoder set-up.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "input/decoder_frame_pool.h"

namespace zenfir {

struct LavfPacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct LavfFrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct LavfCodecFree {
  void operator()(AVCodecContext* c) const { free_decoder_context(c); }
};

using PacketPtr = std::unique_ptr<AVPacket, LavfPacketFree>;
using FramePtr = std::unique_ptr<AVFrame, LavfFrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, LavfCodecFree>;

inline PacketPtr make_packet() { return PacketPtr(av_packet_alloc()); }
inline FramePtr make_frame() { return FramePtr(av_frame_alloc()); }

// A decoder for the stream, using as many threads as libavcodec picks for this machine
// (frame and slice threading); nullptr when there is no decoder or it does not open.
CodecPtr open_stream_decoder(const AVStream& stream);

// The timestamp the reader goes by for a packet: its pts, or its dts when the container
// gives none (AV_NOPTS_VALUE when it gives neither).
inline int64_t packet_time(const AVPacket& p) { return p.pts != AV_NOPTS_VALUE ? p.pts : p.dts; }

}  // namespace zenfir
