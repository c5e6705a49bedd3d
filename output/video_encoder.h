#pragma once

// What the AVI writer needs from a video encoder. The codec layer supplies the encoders
// (one object per output run) through a factory; the writer starts one when it opens a
// file with compression and ends it at close or when the settings are replaced.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "edit/video_compressor_image.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir {

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // Prepares to compress frames of format `input` at rate/scale frames per second with
  // the codec, quality, key frame interval and data rate of `settings`. On success the
  // encoder has written its output format (a BITMAPINFO) into settings.output_format and
  // its length into settings.output_format_size. False: the codec refused.
  virtual bool start(const BITMAPINFOHEADER& input, uint32_t rate, uint32_t scale,
                     VideoCompressorImage& settings) = 0;

  // Compresses one frame (input.biSizeImage bytes). Replaces `out` with the compressed
  // bytes (may be empty: the codec dropped the frame) and tells whether they form a key
  // frame. False: the codec failed on this frame.
  virtual bool encode(std::span<const std::byte> frame, std::vector<std::byte>& out, bool& key) = 0;

  // Encoders with a delay (look-ahead, frame threads) hold frames before their data comes
  // out; frames still come out in the order given. This counts the frames handed to
  // encode() whose data has not come out yet. An empty `out` from encode() while this
  // count grew means the frame is held, not dropped: no chunk is written for it now.
  virtual std::size_t held_frames() const { return 0; }

  // Takes the data of the oldest held frame (draining the codec's delay). True with the
  // data; false when no frame is held any more, or when the codec failed (held_frames()
  // then stays above 0). The writer calls it until it returns false before end(), at
  // close and before replacing the settings, so that every frame given gets its chunk.
  virtual bool flush(std::vector<std::byte>& out, bool& key) { return false; }

  // Ends the run; the object may be started again. Held frames are discarded.
  virtual void end() = 0;
};

// Makes an encoder for the codec of `settings` (settings.fourcc); null when no codec
// can serve it.
using VideoEncoderFactory = std::function<std::unique_ptr<VideoEncoder>(const VideoCompressorImage& settings)>;

// The codec layer registers its factory at start-up; an empty function removes it.
void set_video_encoder_factory(VideoEncoderFactory factory);
// An encoder from the registered factory, or null when none is registered or it refused.
std::unique_ptr<VideoEncoder> make_video_encoder(const VideoCompressorImage& settings);

}  // namespace zenfir
