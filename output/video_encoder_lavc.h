#pragma once

// The video encoders behind the codec table, on libavcodec: the writer's frames (24-bit
// RGB rows bottom-up, or YUY2) are converted once, straight into the encoder's own
// picture buffers, and encoded with the encoder's own threads.
//
// Encoders that look ahead or run several frames at once hand out the data of a frame
// some calls later. Frames come out in the order they went in (no frame is reordered:
// B-frames are never used), one per encode() call once the delay is filled, and the rest
// through flush() at the end, so that every frame gets its own chunk with its own key
// flag and a held frame is never mistaken for a dropped one.

#include <cstdint>
#include <memory>
#include <string>

#include "output/codec_catalog.h"
#include "output/codec_options.h"
#include "output/video_encoder.h"

namespace zenfir {

class CodecTable;

// Which frames are forced to be key frames: with an interval K the frames 0, K, 2K, ...
// of a run; without one only the first frame.
class KeyFrameSchedule {
 public:
  explicit KeyFrameSchedule(int interval = 0) : interval_(interval > 0 ? interval : 0) {}
  // Whether the next frame is forced; advances to the frame after it.
  bool next();
  uint32_t frame_number() const { return frame_number_; }

 private:
  int interval_;
  int countdown_ = 0;
  uint32_t frame_number_ = 0;
};

// Bytes per frame for a data rate in KB per second at rate/scale frames per second
// (truncated); 0 without a data rate or with a rate of 0.
int32_t compressor_frame_budget(int32_t datarate, uint32_t rate, uint32_t scale);

// Whether the installed libavcodec runs this codec on 320 × 240 frames of 24-bit RGB, or
// of YUY2 when yuy2_input is set.
bool probe_lavc_encoder(const CodecDescriptor& descriptor, bool yuy2_input);

// An encoder for one codec with the given own configuration (not started).
std::unique_ptr<VideoEncoder> make_lavc_encoder(const CodecDescriptor& descriptor, const CodecSettings& settings);

// The factory the writer uses: the record's codec is looked up in `table` (which must
// outlive the factory) and gets its configuration from there; null for an unknown or
// special code.
VideoEncoderFactory lavc_encoder_factory(const CodecTable& table);
// The encoder's own description ("libx264 H.264 / AVC / ...") and the library version,
// for the about box; the raw YC48 writer names itself.
std::string encoder_description(const CodecDescriptor& descriptor);
std::string encoder_library_version();

// Registers lavc_encoder_factory(codec_table()) with the writer (start-up).
void install_lavc_encoder_factory();

}  // namespace zenfir
