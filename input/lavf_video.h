#pragma once

// Frame-exact video of the catch-all reader: pictures addressed by their index on the
// FrameTimeline, reached by seeking to the keyframe at or before them and decoding
// forward, or, when read in order, by going on decoding. From the second picture read
// in order on, a decode-ahead pipeline (input/lavf_ahead.h) decodes and converts the
// pictures that follow while the caller works (for decoders that do not decode ahead on
// their own); any other request stops it and is read the exact way.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "input/av_frame_convert.h"
#include "input/lavf_ahead.h"
#include "input/lavf_picture.h"
#include "input/lavf_codec.h"
#include "input/lavf_demuxer.h"
#include "input/lavf_timeline.h"

namespace zenfir {

// When pictures read in order are decoded ahead: automatic leaves it to decoders
// without frame threads (those with them already decode ahead on their own threads).
enum class LavfAheadMode { automatic, always, never };

class LavfVideo {
 public:
  // Takes over the demuxer (positioned anywhere); the timeline must outlive this.
  // nullptr when the stream has no decoder.
  // `palette`: the stream's palette as a packet carried it (AV_PKT_DATA_PALETTE), or empty.
  static std::unique_ptr<LavfVideo> open(std::unique_ptr<LavfDemuxer> demuxer, int stream_index,
                                         const FrameTimeline& timeline, int width, int height,
                                         std::vector<uint8_t> palette = {}, int quarter_turns = 0);
  ~LavfVideo();
  LavfVideo(const LavfVideo&) = delete;
  LavfVideo& operator=(const LavfVideo&) = delete;

  // Writes picture `picture` as a 24-bit bottom-up bitmap of the stream's size. A
  // picture the decoder does not deliver gives the one before it; 0 when nothing could
  // be decoded or the destination is too small.
  std::size_t read_picture(std::size_t picture, std::span<std::byte> destination);

  // Copies the stored packet of picture `picture` (in presentation order); 0 when it
  // cannot be read or does not fit.
  std::size_t read_packet(std::size_t picture, std::span<std::byte> destination);

  void set_ahead_mode(LavfAheadMode mode) {
    ahead_mode_ = mode;
    if (mode == LavfAheadMode::never) stop_ahead();
  }
  // Whether the decode-ahead pipeline is running (for tests and benchmarks).
  bool decoding_ahead() const { return ahead_ && ahead_->running(); }
  // Pictures received from the decoder since opening (by this thread or the pipeline's).
  std::size_t pictures_decoded() const { return pictures_decoded_.load(std::memory_order_relaxed); }

 private:
  LavfVideo() = default;
  // The decoded picture shown as `picture`, found the exact way (held_ or pending_);
  // nullptr when nothing could be decoded. With `cut_short`, a run started for it ends
  // as soon as every picture up to it has been fed: the decoder is drained instead of
  // being kept going, which saves the frames in flight but not the run.
  const AVFrame* locate(std::size_t picture, bool cut_short = false);
  void note_fed(int64_t pts);  // ends a cut-short run once its last picture is fed
  // Gives the decoder back to this thread; after a failure inside the pipeline the
  // decoder starts over.
  void stop_ahead();
  void start_ahead(std::size_t picture, std::span<const std::byte> bitmap);
  bool start_run(std::size_t keyframe_picture);
  // Leaves the demuxer just after the packet of keyframe_picture, which is kept in
  // first_packet_. Later attempts seek further back; the last one starts over.
  bool position_at_keyframe(std::size_t keyframe_picture, int attempt);
  bool decode_next();   // the next decoded picture into pending_
  bool feed_packet();   // one more packet into the decoder; false when nothing is left
  int64_t frame_time(const AVFrame& frame) const;
  std::size_t deliver(const AVFrame& frame, std::span<std::byte> destination);

  std::unique_ptr<LavfDemuxer> demuxer_;
  int stream_ = -1;
  const FrameTimeline* timeline_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  ColorHints hints_;
  CodecPtr decoder_;
  PacketPtr packet_;
  PacketPtr first_packet_;  // the keyframe packet found by a seek, fed first
  // Containers hand a palette to the first packet they read only (AVI), which the scan at
  // opening consumed: it goes with the first packet after every decoder start.
  std::vector<uint8_t> palette_;
  bool palette_due_ = false;
  // Pictures stored turned are converted at their stored size (width_ x height_) into a
  // scratch bitmap and delivered turned upright: one scratch per converting thread.
  int quarter_turns_ = 0;
  std::vector<std::byte> turn_scratch_, ahead_turn_scratch_;
  std::size_t convert_upright(PictureConverter& converter, std::vector<std::byte>& scratch, const AVFrame& frame,
                              std::span<std::byte> destination);
  FramePtr held_;           // the latest picture delivered or passed in this run
  int64_t held_time_ = 0;
  FramePtr pending_;        // a picture decoded beyond what was asked
  int64_t pending_time_ = 0;
  bool running_ = false;    // the decoder continues from the last run
  bool drained_ = false;    // the demuxer is exhausted and the decoder told so
  std::size_t sent_key_ = 0;  // latest keyframe picture fed in this run
  // A cut-short run: pictures cut_first_ onwards not yet fed are counted in cut_missing_;
  // at 0 the decoder is drained and the run cannot go on.
  bool cut_short_ = false;
  std::size_t cut_first_ = 0;
  std::vector<bool> cut_seen_;
  std::size_t cut_missing_ = 0;
  std::unique_ptr<PictureConverter> converter_;
  std::atomic<std::size_t> pictures_decoded_{0};
  std::optional<std::size_t> previous_;  // the picture read last
  bool previous_jumped_ = false;         // it was not the one after the one before
  bool ahead_unusable_ = false;          // the pipeline could not be made
  LavfAheadMode ahead_mode_ = LavfAheadMode::automatic;
  std::unique_ptr<PictureConverter> ahead_converter_;  // the pipeline's converting thread's
  // Declared last: destroyed first, so that its threads are gone before the decoder is.
  std::unique_ptr<LavfDecodeAhead> ahead_;
};

}  // namespace zenfir
