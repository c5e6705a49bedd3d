#pragma once

// The video decompressor of a source reader, on libavcodec. A codec is found from the
// stream's four-character code (the handler first, then the format's compression code,
// both case-insensitive) through libavformat's table of AVI codec tags; codec data is
// the format bytes after the 40-byte header. Frames come out in the first output format
// the delivery restrictions allow (YUY2 only when the codec's "decompress as YUY2"
// setting is on, then 24-, 32- and 16-bit RGB).
//
// One frame in, one frame out: AVI chunks are stored in decode order and a codec with
// picture reordering shows chunk n's picture later; asking for frame k always yields
// the k-th picture in display order. The decoder reads the following chunks itself
// (through the packet reader it is given) until that picture appears, so sequential
// reading keeps the codec's threads busy on the frames ahead.
//
// Decoding and conversion are separate steps (decode_picture, convert) so that a
// decode-ahead pipeline can convert pictures on other threads while the codec works on
// the next ones; decode() does both in one call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "input/av_frame_convert.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

// Open flags that restrict the delivered format (the source reader's open flags).
inline constexpr uint32_t kDeliverYuy2Only = 0x10000;
inline constexpr uint32_t kDeliverRgb24Only = 0x20000;
inline constexpr uint32_t kDeliverRgb32Only = 0x40000;

// One stored frame as the reader gives it: bytes written (0 = an empty, dropped frame)
// or nullopt when the read failed.
using PacketReader = std::function<std::optional<std::size_t>(int32_t frame, std::span<std::byte> buffer)>;

struct VideoDecoderConfig {
  uint32_t handler = 0;                 // stream handler four-character code (0 = none)
  std::span<const std::byte> format;    // BITMAPINFOHEADER plus codec data
  int32_t frame_count = 0;              // stored frames; the decoder never reads past them
  uint32_t open_flags = 0;              // kDeliver* restrictions
  bool decompress_to_yuy2 = false;      // the codec's "decompress as YUY2" setting
  int threads = 0;                      // decoding threads, 0 = the codec library's own choice
  ColorHints color;                     // what the container says about colour
  PacketReader read_packet;             // reads stored frame n (called on the caller's thread)
};

enum class DecodeStatus {
  decoded,      // the frame is in the output buffer
  kept,         // an empty (dropped) frame: the output holds the previous picture again
  need_earlier, // the picture lies before what a decode from this start can show
                // (leading pictures of an open group): restart at an earlier keyframe
  failed,       // nothing written
};

class VideoDecoder {
 public:
  // nullopt with *error set when no codec handles the stream or no allowed output
  // format remains.
  static std::unique_ptr<VideoDecoder> open(VideoDecoderConfig config, std::string* error);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // 40 bytes, 1 plane, source width and height (positive), chosen compression and bit
  // count, biSizeImage = stride × height.
  const BITMAPINFOHEADER& output_header() const;
  OutputPixelFormat output_format() const;
  // Capacity the packet buffer was given (every stored frame must fit).
  std::size_t packet_capacity() const;

  // Starts decoding again at a keyframe (the codec is flushed, frames read ahead are
  // dropped). Frames must then be asked for in increasing order from `start`.
  void restart(int32_t start);
  // Whether the decoder has not been positioned since open or the last restart.
  int32_t position() const;  // first frame not yet handed out; -1 before any restart
  // Produces frame k (≥ the last one asked for since restart) into `output`, which must
  // hold output_header().biSizeImage bytes. Pictures before k are decoded but not
  // converted.
  DecodeStatus decode(int32_t k, std::span<std::byte> output);

  // The same without the conversion: on decoded and kept, `picture` is a new reference to
  // the picture to show (the caller may keep it as long as it likes, on any thread).
  // `reader`, when given, replaces the configured packet reader for this call (a
  // decode-ahead thread reads packets its own way).
  DecodeStatus decode_picture(int32_t k, AvFramePtr& picture, const PacketReader* reader = nullptr);
  // Whether every stored frame decodes on its own and the codec runs on one thread: more
  // decoders (open_sibling) then decode different frames at the same time.
  bool decodes_frames_independently() const;
  // A second decoder of the same stream; nullptr when it cannot be opened.
  std::unique_ptr<VideoDecoder> open_sibling() const;

  // Converts a picture from decode_picture into the output format; the bytes written, 0
  // when it could not. Safe to call from several threads at once, each with its own
  // converter, while another thread decodes.
  std::size_t convert(const AVFrame& picture, std::span<std::byte> output, FrameConverter& converter) const;

 private:
  struct State;
  explicit VideoDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The libavcodec codec id for a four-character code, matched case-insensitively
// against libavformat's AVI tag table; 0 (AV_CODEC_ID_NONE) when unknown.
int codec_id_for_fourcc(uint32_t fourcc);

}  // namespace zenfir
