/*
 * Turns a stream's codec parameters into an opened decoder; on each early return after allocation,
 * the CodecPtr frees the half-built context.
 */
#include "input/lavf_codec.h"

namespace zenfir {

CodecPtr open_stream_decoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return nullptr;
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  if (avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) return nullptr;
  context->pkt_timebase = stream.time_base;
  // Threading must be set before avcodec_open2, which reads it while opening.
  context->thread_count = 0;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  use_decoder_frame_pool(*context);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

}  // namespace zenfir
