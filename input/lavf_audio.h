#pragma once

// Audio of the catch-all reader: the stream decoded and turned into 16-bit interleaved
// PCM (libswresample), addressed by sample frames counted from an origin time (the
// first video frame). Reads that follow each other go on decoding; a jump seeks a
// little before the wanted sample and trims what comes before it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// What the demuxing pass learnt about the stream, in ticks of its time base.
struct AudioScan {
  int64_t first_pts = 0;  // the earliest packet
  int64_t end_pts = 0;    // where the latest packet ends by the container's durations
  // Least and greatest step between the timestamps of consecutive packets (min > max
  // when unknown).
  int64_t step_min = 1;
  int64_t step_max = 0;
};

class LavfAudio {
 public:
  // Opens its own demuxer on the file and decodes the first frames and the last
  // stretch of the stream once: the sample count is where the decoded sound ends, since
  // container durations are rounded to their ticks and ignore what the decoder trims
  // (priming, padding). Without an origin, sample frame 0 is the first decoded sample.
  // nullptr when the stream cannot be decoded or gives no sound.
  static std::unique_ptr<LavfAudio> open(const std::string& path, int stream_index,
                                         const std::optional<AudioOrigin>& origin, const AudioScan& scan);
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
  bool probe_start(const std::optional<AudioOrigin>& origin, const AudioScan& scan);
  int64_t measure_end(const AudioScan& scan);
  bool coarse_ticks() const;
  bool seek(int64_t start, bool from_start);
  bool next_frame();                  // the decoder's next frame into frame_; false at the end
  bool next_samples(int64_t& time);   // the next converted samples into converted_
  bool flush_resampler();
  int64_t locate(int64_t time, int64_t frames);  // where converted samples go
  void store(int64_t position);
  bool decode_more();  // one more decoded frame into the buffer; false at the end
  bool convert(const AVFrame& frame, std::vector<int16_t>& out);
  int64_t converted_frames() const { return static_cast<int64_t>(converted_.size()) / channels_; }

  std::unique_ptr<LavfDemuxer> demuxer_;
  int stream_ = -1;
  Ratio time_base_;
  AudioOrigin origin_;
  int channels_ = 0;
  int rate_ = 0;
  int64_t first_ = 0;            // position of the first decoded sample (may be negative)
  // Frames of one length whose coarse timestamps are snapped to the grid
  // grid_ + k * frame_length_ (the first frame may be shorter: trimmed priming).
  bool snap_to_frames_ = false;
  int64_t grid_ = 0;
  int64_t frame_length_ = 0;
  int64_t count_ = 0;
  // Where each frame lies as decoded on from the start, by its timestamp: kept when
  // timestamps alone would place a frame after a jump only to within a tick.
  struct Place {
    int64_t time;
    int64_t position;
  };
  std::vector<Place> places_;
  std::optional<int64_t> place_of(int64_t time) const;
  CodecPtr decoder_;
  PacketPtr packet_;
  FramePtr frame_;
  SwrContext* resampler_ = nullptr;
  int resampler_format_ = -1;
  int resampler_rate_ = 0;
  int resampler_channels_ = 0;
  uint64_t resampler_mask_ = 0;
  bool resampler_flushed_ = false;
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
