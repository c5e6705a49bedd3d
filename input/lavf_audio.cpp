#include "input/lavf_audio.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace zenfir {

namespace {

using Wide = __int128;

// Decoded before the wanted sample after a jump, so that codecs whose first frames
// depend on earlier ones (overlapped transforms, bit reservoirs) have settled.
constexpr int kPrerollMilliseconds = 200;
// A jump forward up to this far is decoded through instead of sought.
constexpr int kForwardSeconds = 2;
// Timestamps that disagree with the count of decoded samples by more than this are a
// real gap or overlap in the stream; smaller differences are rounding.
constexpr int kResyncMilliseconds = 50;
// The longest gap filled with silence; a larger jump in the timestamps is taken for a
// damaged timestamp and ignored.
constexpr int kMaxGapSeconds = 10;

constexpr int64_t kMaxTimestamp = int64_t{1} << 50;

int64_t clamp_ts(int64_t v) { return std::clamp(v, -kMaxTimestamp, kMaxTimestamp); }

Wide floor_div(Wide n, Wide d) {
  Wide q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}

}  // namespace

int64_t audio_sample_position(int64_t pts, Ratio audio_time_base, int sample_rate, const AudioOrigin& origin) {
  if (!audio_time_base.valid() || !origin.time_base.valid() || sample_rate <= 0) return 0;
  const Wide n = Wide{clamp_ts(pts)} * audio_time_base.num * origin.time_base.den -
                 Wide{clamp_ts(origin.pts)} * origin.time_base.num * audio_time_base.den;
  const Wide d = Wide{audio_time_base.den} * origin.time_base.den;
  const Wide q = std::clamp<Wide>(floor_div(n, d), -(Wide{1} << 40), Wide{1} << 40);
  const Wide r = n - floor_div(n, d) * d;
  const Wide pos = q * sample_rate + floor_div(r * sample_rate + d / 2, d);
  return static_cast<int64_t>(pos);
}

std::unique_ptr<LavfAudio> LavfAudio::open(const std::string& path, int stream_index, const AudioOrigin& origin,
                                           int64_t first_sample, int64_t sample_count, bool constant_frames) {
  std::unique_ptr<LavfAudio> audio(new LavfAudio());
  audio->demuxer_ = LavfDemuxer::open(path);
  if (!audio->demuxer_) return nullptr;
  const AVStream* stream = audio->demuxer_->stream(stream_index);
  if (!stream || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return nullptr;
  audio->demuxer_->keep_only(-1, stream_index);
  audio->decoder_ = open_stream_decoder(*stream);
  audio->packet_ = make_packet();
  audio->frame_ = make_frame();
  if (!audio->decoder_ || !audio->packet_ || !audio->frame_) return nullptr;
  audio->stream_ = stream_index;
  audio->time_base_ = {stream->time_base.num, stream->time_base.den};
  audio->origin_ = origin;
  audio->channels_ = stream->codecpar->ch_layout.nb_channels;
  audio->rate_ = stream->codecpar->sample_rate;
  audio->first_ = std::max<int64_t>(0, first_sample);
  audio->count_ = std::max<int64_t>(0, sample_count);
  if (audio->channels_ <= 0 || audio->rate_ <= 0 || !audio->time_base_.valid()) return nullptr;
  // Ticks longer than a sample (Matroska's milliseconds) place a frame only to within
  // a tick; with frames of one length the true place is the nearest whole frame.
  const bool coarse = Wide{audio->time_base_.num} * audio->rate_ > audio->time_base_.den;
  audio->snap_to_frames_ = coarse && constant_frames;
  return audio;
}

LavfAudio::~LavfAudio() { swr_free(&resampler_); }

bool LavfAudio::convert(const AVFrame& frame, std::vector<int16_t>& out) {
  const int channels = frame.ch_layout.nb_channels;
  if (channels <= 0 || frame.sample_rate <= 0 || frame.nb_samples <= 0) return false;
  const uint64_t mask = frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0;
  if (!resampler_ || resampler_format_ != frame.format || resampler_rate_ != frame.sample_rate ||
      resampler_channels_ != channels || resampler_mask_ != mask) {
    swr_free(&resampler_);
    AVChannelLayout out_layout{};
    const AVChannelLayout& stream_layout = decoder_->ch_layout;
    if (stream_layout.nb_channels == channels_ && av_channel_layout_copy(&out_layout, &stream_layout) == 0) {
    } else {
      av_channel_layout_default(&out_layout, channels_);
    }
    AVChannelLayout in_layout{};
    if (av_channel_layout_copy(&in_layout, &frame.ch_layout) < 0 || in_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in_layout, channels);
    const int made = swr_alloc_set_opts2(&resampler_, &out_layout, AV_SAMPLE_FMT_S16, rate_, &in_layout,
                                         static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    av_channel_layout_uninit(&in_layout);
    if (made < 0 || !resampler_ || swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      return false;
    }
    resampler_format_ = frame.format;
    resampler_rate_ = frame.sample_rate;
    resampler_channels_ = channels;
    resampler_mask_ = mask;
  }
  const int capacity = swr_get_out_samples(resampler_, frame.nb_samples);
  if (capacity <= 0) return false;
  out.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels_));
  uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  const int made = swr_convert(resampler_, planes, capacity, const_cast<const uint8_t**>(frame.extended_data),
                               frame.nb_samples);
  if (made < 0) return false;
  out.resize(static_cast<std::size_t>(made) * static_cast<std::size_t>(channels_));
  return true;
}

bool LavfAudio::place(const AVFrame& frame) {
  if (!convert(frame, converted_)) return true;  // an unusable frame is skipped
  const auto channels = static_cast<std::size_t>(channels_);
  const int64_t frames = static_cast<int64_t>(converted_.size() / channels);
  if (frames == 0) return true;
  const int64_t time = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
  int64_t position = next_position_;
  if (time != AV_NOPTS_VALUE) {
    const int64_t stamped = audio_sample_position(time, time_base_, rate_, origin_);
    const int64_t resync = int64_t{rate_} * kResyncMilliseconds / 1000;
    // The first frame after a jump is placed by its timestamp; later ones follow on
    // unless the timestamps tell of a real gap or overlap (a jump further than the
    // longest gap is a damaged timestamp).
    if (!position_known_) {
      position = stamped;
      if (snap_to_frames_ && position > first_) {
        const int64_t frame_length = frame.nb_samples > 0 ? frame.nb_samples : frames;
        position = first_ + (position - first_ + frame_length / 2) / frame_length * frame_length;
      }
    } else if ((stamped > position + resync && stamped <= position + int64_t{rate_} * kMaxGapSeconds) ||
               stamped < position - resync) {
      position = stamped;
    }
  }
  if (!placed_any_) first_placed_ = position;
  placed_any_ = true;
  position_known_ = true;
  next_position_ = position + frames;

  int64_t buffered_end = buffer_start_ + static_cast<int64_t>(buffer_.size() / channels);
  if (position > buffered_end) {
    if (position - buffered_end <= int64_t{rate_} * kMaxGapSeconds) {
      buffer_.resize(buffer_.size() + static_cast<std::size_t>(position - buffered_end) * channels, 0);
    } else {
      // Silence longer than a buffer should hold: positions outside the buffer read as
      // silence anyway.
      buffer_.clear();
      buffer_start_ = position;
    }
    buffered_end = position;
  }
  if (position + frames <= buffered_end) return true;  // all before what is wanted
  const int64_t skip = buffered_end - position;
  buffer_.insert(buffer_.end(), converted_.begin() + static_cast<std::ptrdiff_t>(skip * channels_), converted_.end());
  return true;
}

bool LavfAudio::decode_more() {
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == 0) {
      place(*frame_);
      av_frame_unref(frame_.get());
      return true;
    }
    if (received != AVERROR(EAGAIN) || drained_) return false;
    for (;;) {
      av_packet_unref(packet_.get());
      if (demuxer_->read(packet_.get()) < 0) {
        avcodec_send_packet(decoder_.get(), nullptr);
        drained_ = true;
        break;
      }
      if (packet_->stream_index != stream_) continue;
      avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      break;
    }
  }
}

bool LavfAudio::seek(int64_t start, bool from_start) {
  avcodec_flush_buffers(decoder_.get());
  swr_free(&resampler_);
  buffer_.clear();
  buffer_start_ = start;
  placed_any_ = false;
  drained_ = false;
  running_ = false;
  const int64_t preroll = int64_t{rate_} * kPrerollMilliseconds / 1000;
  const int64_t from = start - preroll;
  bool positioned = false;
  if (!from_start && from > first_) {
    // The stream timestamp of sample position `from`.
    const Wide num = Wide{from} * origin_.time_base.den + Wide{clamp_ts(origin_.pts)} * origin_.time_base.num * rate_;
    const Wide den = Wide{rate_} * origin_.time_base.den;
    const Wide ticks = floor_div(num * time_base_.den, den * time_base_.num);
    const int64_t ts = static_cast<int64_t>(std::clamp<Wide>(ticks, -kMaxTimestamp, kMaxTimestamp));
    positioned = demuxer_->seek_backward(stream_, ts);
    sought_ = positioned;
  }
  if (!positioned) {
    positioned = demuxer_->rewind();
    sought_ = false;
  }
  // From the start, a stream without timestamps begins where its first packet lies.
  position_known_ = !sought_;
  next_position_ = first_;
  running_ = positioned;
  return positioned;
}

int64_t LavfAudio::read(int64_t start, int64_t count, std::span<std::byte> destination) {
  if (start < 0 || count <= 0 || start >= count_) return 0;
  count = std::min({count, count_ - start,
                    static_cast<int64_t>(destination.size() / static_cast<std::size_t>(block_align()))});
  if (count <= 0) return 0;
  const auto channels = static_cast<std::size_t>(channels_);
  const int64_t end = start + count;
  auto buffered_end = [&] { return buffer_start_ + static_cast<int64_t>(buffer_.size() / channels); };

  if (!running_ || start < buffer_start_ || start > buffered_end() + int64_t{rate_} * kForwardSeconds) {
    seek(start, false);
  }
  bool retried = false;
  while (running_ && buffered_end() < end) {
    if (!decode_more()) {
      running_ = false;
      break;
    }
    // An inexact container index can land after the wanted sample: start over from
    // the beginning once.
    const int64_t tolerance = int64_t{rate_} * kResyncMilliseconds / 1000;
    if (!retried && sought_ && placed_any_ && first_placed_ > start + tolerance) {
      retried = true;
      seek(start, true);
    }
  }

  auto* out = reinterpret_cast<int16_t*>(destination.data());
  std::fill(out, out + static_cast<std::size_t>(count) * channels, int16_t{0});
  const int64_t from = std::max(start, buffer_start_);
  const int64_t to = std::min(end, buffered_end());
  if (from < to) {
    std::memcpy(out + static_cast<std::size_t>(from - start) * channels,
                buffer_.data() + static_cast<std::size_t>(from - buffer_start_) * channels,
                static_cast<std::size_t>(to - from) * channels * sizeof(int16_t));
  }
  // What was handed out is not needed again unless the caller jumps back.
  const int64_t keep_from = std::clamp(end, buffer_start_, buffered_end());
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>((keep_from - buffer_start_) * channels_));
  buffer_start_ = keep_from;
  return count;
}

}  // namespace zenfir
