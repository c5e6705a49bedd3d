#include "input/lavf_video.h"
#include "input/lavf_rotation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace zenfir {

namespace {

// Seeks tried for one keyframe: at its time, one keyframe earlier, from the start.
constexpr int kSeekAttempts = 3;
// Reading on instead of seeking pays while the wanted picture is this close, even when
// a keyframe lies between.
constexpr std::size_t kForwardWindow = 16;
// Bands of the decode-ahead pipeline's own converter.
constexpr int kAheadBands = 4;

int converter_threads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16); }

}  // namespace

std::unique_ptr<LavfVideo> LavfVideo::open(std::unique_ptr<LavfDemuxer> demuxer, int stream_index,
                                           const FrameTimeline& timeline, int width, int height,
                                           std::vector<uint8_t> palette, int quarter_turns) {
  const AVStream* stream = demuxer ? demuxer->stream(stream_index) : nullptr;
  if (!stream) return nullptr;
  std::unique_ptr<LavfVideo> video(new LavfVideo());
  video->decoder_ = open_stream_decoder(*stream);
  video->packet_ = make_packet();
  if (!video->decoder_ || !video->packet_) return nullptr;
  video->hints_.matrix = stream->codecpar->color_space;
  video->hints_.range = stream->codecpar->color_range;
  video->demuxer_ = std::move(demuxer);
  video->stream_ = stream_index;
  video->timeline_ = &timeline;
  video->width_ = width;
  video->height_ = height;
  video->palette_ = std::move(palette);
  video->quarter_turns_ = quarter_turns;
  // Every processor may take a band of a picture: conversion runs between decoder
  // calls, while the decoder's own threads are still busy with the frames in flight.
  video->converter_ = std::make_unique<PictureConverter>(converter_threads());
  return video;
}

LavfVideo::~LavfVideo() {
  // The pipeline's threads use the decoder: they go first.
  ahead_.reset();
}

int64_t LavfVideo::frame_time(const AVFrame& frame) const {
  if (frame.pts != AV_NOPTS_VALUE) return frame.pts;
  if (frame.best_effort_timestamp != AV_NOPTS_VALUE) return frame.best_effort_timestamp;
  // No time at all: take it for the picture after the last one.
  std::size_t next = 0;
  if (held_) {
    const auto held = timeline_->picture_of_pts(held_time_);
    next = held ? *held + 1 : 0;
  }
  return timeline_->pts_of(std::min(next, timeline_->picture_count() - 1));
}

bool LavfVideo::position_at_keyframe(std::size_t keyframe_picture, int attempt) {
  const int64_t target = timeline_->pts_of(keyframe_picture);
  const bool is_key = timeline_->is_key(keyframe_picture);
  bool positioned = false;
  bool from_start = false;
  if (attempt == 0 && is_key) {
    positioned = demuxer_->seek_backward(stream_, target);
  } else if (attempt == 1 && is_key && keyframe_picture > 0) {
    const std::size_t earlier = timeline_->keyframe_at_or_before(keyframe_picture - 1);
    positioned = demuxer_->seek_backward(stream_, timeline_->pts_of(earlier));
  } else if (attempt == kSeekAttempts - 1) {
    positioned = demuxer_->rewind();
    from_start = true;
  }
  if (!positioned) return false;

  for (;;) {
    av_packet_unref(packet_.get());
    if (demuxer_->read(packet_.get()) < 0) return false;
    if (packet_->stream_index != stream_) continue;
    const int64_t time = packet_time(*packet_);
    // Before the first keyframe of a stream nothing decodes on its own: from the start,
    // everything is fed.
    if (from_start && !is_key) break;
    if (!(packet_->flags & AV_PKT_FLAG_KEY) || time == AV_NOPTS_VALUE) continue;
    if (time == target) break;
    if (time > target) return false;  // the seek went past it
  }
  first_packet_ = make_packet();
  if (!first_packet_) return false;
  av_packet_move_ref(first_packet_.get(), packet_.get());
  return true;
}

bool LavfVideo::start_run(std::size_t keyframe_picture) {
  running_ = false;
  drained_ = false;
  cut_short_ = false;
  cut_seen_.clear();
  cut_missing_ = 0;
  held_.reset();
  pending_.reset();
  first_packet_.reset();
  avcodec_flush_buffers(decoder_.get());
  palette_due_ = !palette_.empty();
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    if (position_at_keyframe(keyframe_picture, attempt)) {
      running_ = true;
      sent_key_ = keyframe_picture;
      return true;
    }
  }
  return false;
}

bool LavfVideo::feed_packet() {
  if (drained_) return false;
  for (;;) {
    AVPacket* packet = nullptr;
    if (first_packet_) {
      av_packet_unref(packet_.get());
      av_packet_move_ref(packet_.get(), first_packet_.get());
      first_packet_.reset();
      packet = packet_.get();
    } else {
      av_packet_unref(packet_.get());
      if (demuxer_->read(packet_.get()) < 0) {
        avcodec_send_packet(decoder_.get(), nullptr);
        drained_ = true;
        return true;
      }
      if (packet_->stream_index != stream_) continue;
      packet = packet_.get();
    }
    // The decoded picture carries the packet's pts; make it the time the timeline
    // uses, also for packets that only have a dts.
    packet->pts = packet_time(*packet);
    if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE) {
      if (const auto picture = timeline_->picture_of_pts(packet->pts)) sent_key_ = std::max(sent_key_, *picture);
    }
    if (palette_due_) {
      palette_due_ = false;
      std::size_t size = 0;
      if (!av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size)) {
        if (uint8_t* data = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, palette_.size()))
          std::memcpy(data, palette_.data(), palette_.size());
      }
    }
    // A damaged packet is refused by the decoder; the pictures around it still come.
    avcodec_send_packet(decoder_.get(), packet);
    const int64_t pts = packet->pts;
    av_packet_unref(packet);
    if (cut_missing_ > 0) note_fed(pts);
    return true;
  }
}

void LavfVideo::note_fed(int64_t pts) {
  if (pts == AV_NOPTS_VALUE) return;
  const auto picture = timeline_->picture_of_pts(pts);
  if (!picture || *picture < cut_first_ || *picture - cut_first_ >= cut_seen_.size()) return;
  if (cut_seen_[*picture - cut_first_]) return;
  cut_seen_[*picture - cut_first_] = true;
  if (--cut_missing_ > 0) return;
  // Everything up to the wanted picture is in: the decoder gives out what it holds
  // without waiting for more packets, and the frames it would keep in flight are never
  // started.
  avcodec_send_packet(decoder_.get(), nullptr);
  drained_ = true;
}

bool LavfVideo::decode_next() {
  FramePtr frame = make_frame();
  if (!frame) return false;
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), frame.get());
    if (received == 0) {
      pictures_decoded_.fetch_add(1, std::memory_order_relaxed);
      pending_time_ = frame_time(*frame);
      pending_ = std::move(frame);
      return true;
    }
    if (received != AVERROR(EAGAIN)) return false;
    if (!feed_packet()) return false;
  }
}

std::size_t LavfVideo::convert_upright(PictureConverter& converter, std::vector<std::byte>& scratch,
                                       const AVFrame& frame, std::span<std::byte> destination) {
  if (quarter_turns_ == 0) return converter.convert(frame, width_, height_, destination, hints_);
  const auto stored = bitmap_image_size(width_, height_, 24);
  const auto upright = bitmap_image_size(turned_width(width_, height_, quarter_turns_),
                                         turned_height(width_, height_, quarter_turns_), 24);
  if (!stored || !upright || destination.size() < *upright) return 0;
  if (scratch.size() < *stored) {
    try {
      scratch.resize(*stored);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  if (converter.convert(frame, width_, height_, scratch, hints_) != *stored) return 0;
  turn_bgr24_bitmap(scratch, width_, height_, quarter_turns_, destination);
  return *upright;
}

std::size_t LavfVideo::deliver(const AVFrame& frame, std::span<std::byte> destination) {
  return convert_upright(*converter_, turn_scratch_, frame, destination);
}

const AVFrame* LavfVideo::locate(std::size_t picture, bool cut_short) {
  const int64_t target = timeline_->pts_of(picture);
  if (held_ && held_time_ == target) return held_.get();

  const std::size_t keyframe = timeline_->keyframe_at_or_before(picture);
  bool forward = running_ && !cut_short_ && (!held_ || held_time_ < target);
  if (forward && keyframe > sent_key_) {
    const auto held = held_ ? timeline_->picture_of_pts(held_time_) : std::nullopt;
    forward = held && picture - *held <= kForwardWindow;
  }
  if (!forward) {
    if (!start_run(keyframe)) return held_.get();
    if (cut_short && picture >= keyframe) {
      cut_short_ = true;
      cut_first_ = keyframe;
      cut_seen_.assign(picture - keyframe + 1, false);
      cut_missing_ = cut_seen_.size();
    }
  }

  for (;;) {
    if (pending_) {
      if (pending_time_ <= target) {
        held_ = std::move(pending_);
        held_time_ = pending_time_;
        if (held_time_ == target) return held_.get();
        continue;
      }
      // The wanted picture did not come out of the decoder (a dropped or damaged
      // frame): show the one before it, or, at the start of a run, the one after. A run
      // cut short is made again in full first (see below).
      if (cut_short_) {
        cut_short_ = false;
        running_ = false;
        return locate(picture, false);
      }
      return held_ ? held_.get() : pending_.get();
    }
    if (!decode_next()) {
      running_ = false;
      // A run cut short drains the decoder right after the wanted picture's packets. A
      // decoder that gives out pictures only once it has recovered from the stream's
      // start (H.264 from an open group's keyframe) can then drop pictures it still held,
      // the wanted one among them: the run is made again in full.
      if (cut_short_ && !(held_ && held_time_ == target)) {
        cut_short_ = false;
        return locate(picture, false);
      }
      return held_.get();
    }
  }
}

std::size_t LavfVideo::read_picture(std::size_t picture, std::span<std::byte> destination) {
  if (picture >= timeline_->picture_count()) return 0;
  if (ahead_) {
    const auto taken = ahead_->take(picture, destination);
    if (taken && !ahead_->failed()) {
      previous_ = picture;
      previous_jumped_ = false;
      return *taken;
    }
    // A jump (or a failure inside the pipeline): the decoder is needed here.
    stop_ahead();
    if (taken) {
      previous_ = picture;
      previous_jumped_ = false;
      return *taken;
    }
  }
  const bool in_order = previous_ && *previous_ + 1 == picture;
  const bool jump = !in_order && previous_ != picture;
  // Two jumps in a row (scrubbing, stepping backwards): the next request is unlikely to
  // continue from here, so the run stops at this picture. A single jump keeps the
  // decoder going, since playing on from there is what usually follows.
  const AVFrame* frame = locate(picture, jump && previous_jumped_);
  const std::size_t size = frame ? deliver(*frame, destination) : 0;
  previous_ = picture;
  previous_jumped_ = jump;
  // Two pictures in a row: more are likely to follow (playback, output). A single
  // step, as opening and thumbnails do, starts nothing.
  if (in_order && size > 0 && picture + 1 < timeline_->picture_count()) start_ahead(picture, destination.first(size));
  return size;
}

void LavfVideo::start_ahead(std::size_t picture, std::span<const std::byte> bitmap) {
  if (ahead_unusable_ || ahead_mode_ == LavfAheadMode::never) return;
  // A decoder with frame threads already decodes ahead on its own threads, and goes on
  // while the caller works; a pipeline in front of it only adds hand-overs (measured:
  // no gain with a working caller, a few per cent lost with an idle one).
  if (ahead_mode_ == LavfAheadMode::automatic && (decoder_->active_thread_type & FF_THREAD_FRAME)) return;
  try {
    if (!ahead_) {
      const auto bytes = bitmap_image_size(turned_width(width_, height_, quarter_turns_),
                                           turned_height(width_, height_, quarter_turns_), 24);
      const int depth = bytes ? lavf_ahead_depth(*bytes) : 0;
      if (depth == 0) {
        ahead_unusable_ = true;
        return;
      }
      auto locate_copy = [this](std::size_t p) -> FramePtr {
        const AVFrame* frame = locate(p);
        return frame ? FramePtr(av_frame_clone(frame)) : nullptr;
      };
      // The converting thread has a converter of its own; a few bands keep it well ahead
      // of the decoder without crowding the decoder's threads.
      ahead_converter_ = std::make_unique<PictureConverter>(std::min(kAheadBands, converter_threads()), true);
      auto convert_ahead = [this](const AVFrame& frame, std::span<std::byte> out) {
        return convert_upright(*ahead_converter_, ahead_turn_scratch_, frame, out);
      };
      auto convert_here = [this](const AVFrame& frame, std::span<std::byte> out) { return deliver(frame, out); };
      ahead_ = std::make_unique<LavfDecodeAhead>(locate_copy, convert_ahead, convert_here, timeline_->picture_count(),
                                                 *bytes, depth);
    }
    ahead_->start(picture + 1, picture, bitmap);
  } catch (const std::exception&) {
    // No threads or no memory for the pipeline: reading stays synchronous.
    ahead_.reset();
    ahead_unusable_ = true;
  }
}

void LavfVideo::stop_ahead() {
  if (!ahead_) return;
  const bool failed = ahead_->failed();
  ahead_->stop();
  if (failed) {
    running_ = false;
    held_.reset();
    pending_.reset();
  }
}

std::size_t LavfVideo::read_packet(std::size_t picture, std::span<std::byte> destination) {
  // The file's format describes the upright pictures, which a turned stream's stored
  // packets are not: copying them as they are would store a stream its header misstates.
  if (picture >= timeline_->picture_count() || quarter_turns_ != 0) return 0;
  stop_ahead();
  // The demuxer moves: whatever the decoder was doing has to start over.
  running_ = false;
  held_.reset();
  pending_.reset();
  const int64_t target = timeline_->pts_of(picture);
  const std::size_t keyframe = timeline_->keyframe_at_or_before(picture);
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    if (!position_at_keyframe(keyframe, attempt)) continue;
    av_packet_unref(packet_.get());
    av_packet_move_ref(packet_.get(), first_packet_.get());
    first_packet_.reset();
    // Pictures shown before a keyframe can be stored after it; two keyframes on, the
    // packet is not there.
    int keyframes_passed = 0;
    for (;;) {
      if (packet_->stream_index == stream_) {
        if (packet_time(*packet_) == target) {
          const auto size = static_cast<std::size_t>(std::max(0, packet_->size));
          if (size > destination.size() || !packet_->data) return 0;
          std::memcpy(destination.data(), packet_->data, size);
          av_packet_unref(packet_.get());
          return size;
        }
        if ((packet_->flags & AV_PKT_FLAG_KEY) && ++keyframes_passed > 2) break;
      }
      av_packet_unref(packet_.get());
      if (demuxer_->read(packet_.get()) < 0) break;
    }
  }
  return 0;
}

}  // namespace zenfir
