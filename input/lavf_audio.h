#pragma once

// Audio of the catch-all reader: the stream decoded and turned into 16-bit interleaved
// PCM (libswresample), addressed by sample frames counted from an origin time (the
// first video frame). Reads that follow each other go on decoding; a jump seeks a
// little before the wanted sample and trims what comes before it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "input/lavf_codec.h"
#include "input/lavf_demuxer.h"
#include "input/lavf_timeline.h"

struct SwrContext;

namespace zenfir {

// Where sample frame 0 lies: a timestamp in some stream's time base.
struct AudioOrigin {
  int64_t pts = 0;
  Ratio time_base{1, 1};
};

// Converts a timestamp of the audio stream into a sample frame position counted from
// the origin (rounded to the nearest sample frame).
int64_t audio_sample_position(int64_t pts, Ratio audio_time_base, int sample_rate, const AudioOrigin& origin);

class LavfAudio {
 public:
  // Opens its own demuxer on the file. first_sample / sample_count come from the
  // demuxing pass: where the stream's first packet lies and where its last one ends,
  // as sample positions. nullptr when the stream cannot be decoded.
  // constant_frames: every packet of the stream lasts the same (within one tick of its
  // time base), so a coarse timestamp can be snapped to a whole number of frames.
  static std::unique_ptr<LavfAudio> open(const std::string& path, int stream_index, const AudioOrigin& origin,
                                         int64_t first_sample, int64_t sample_count, bool constant_frames);
  ~LavfAudio();

  int channels() const { return channels_; }
  int sample_rate() const { return rate_; }
  int block_align() const { return channels_ * 2; }
  int64_t sample_count() const { return count_; }

  // Writes up to `count` sample frames from `start` (fewer at the end of the stream or
  // when the destination holds fewer); positions the stream has no sound for are
  // silent. Returns the sample frames written.
  int64_t read(int64_t start, int64_t count, std::span<std::byte> destination);

 private:
  LavfAudio() = default;
  bool seek(int64_t start, bool from_start);
  bool decode_more();  // one more decoded frame into the buffer; false at the end
  bool place(const AVFrame& frame);
  bool convert(const AVFrame& frame, std::vector<int16_t>& out);

  std::unique_ptr<LavfDemuxer> demuxer_;
  int stream_ = -1;
  Ratio time_base_;
  AudioOrigin origin_;
  int channels_ = 0;
  int rate_ = 0;
  int64_t first_ = 0;
  bool snap_to_frames_ = false;  // coarse timestamps of equally long frames
  int64_t count_ = 0;
  CodecPtr decoder_;
  PacketPtr packet_;
  FramePtr frame_;
  SwrContext* resampler_ = nullptr;
  int resampler_format_ = -1;
  int resampler_rate_ = 0;
  int resampler_channels_ = 0;
  uint64_t resampler_mask_ = 0;
  std::vector<int16_t> converted_;

  std::vector<int16_t> buffer_;  // sample frames [buffer_start_, buffer_start_ + size / channels)
  int64_t buffer_start_ = 0;
  bool running_ = false;
  bool placed_any_ = false;     // a frame was placed since the last seek
  bool position_known_ = false; // next_position_ holds where the next frame goes
  bool sought_ = false;         // the last seek went by timestamp (not from the start)
  int64_t next_position_ = 0;   // position after the last frame placed (trimmed ones too)
  int64_t first_placed_ = 0;    // position of the first frame placed after the last seek
  bool drained_ = false;
};

}  // namespace zenfir
