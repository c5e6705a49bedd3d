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
// The stretch before the container's end decoded at opening to find where the sound
// really ends (more than a frame and the preroll).
constexpr int kTailSeconds = 1;
// Streams up to this long whose frames cannot be placed exactly after a seek are
// decoded whole at opening to count their samples.
constexpr int kWholeDecodeSeconds = 300;
// Frames whose exact place is kept (about 1.5 hours of 1024-sample frames at 48 kHz);
// later ones are placed by their timestamps.
constexpr std::size_t kMaxPlaces = std::size_t{1} << 18;
// Damaged frames skipped in a row before the stream is taken to end.
constexpr int kMaxDecodeErrors = 1000;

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

std::unique_ptr<LavfAudio> LavfAudio::open(const std::string& path, int stream_index,
                                           const std::optional<AudioOrigin>& origin, const AudioScan& scan) {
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
  audio->channels_ = stream->codecpar->ch_layout.nb_channels;
  audio->rate_ = stream->codecpar->sample_rate;
  if (audio->channels_ <= 0 || audio->rate_ <= 0 || !audio->time_base_.valid()) return nullptr;
  if (origin && !origin->time_base.valid()) return nullptr;
  if (!audio->probe_start(origin, scan)) return nullptr;
  audio->count_ = audio->measure_end(scan);
  if (audio->count_ <= 0) return nullptr;
  audio->running_ = false;  // the first read positions the stream
  return audio;
}

bool LavfAudio::coarse_ticks() const {
  // Ticks longer than a sample (Matroska's milliseconds) place a frame only to within a tick.
  return Wide{time_base_.num} * rate_ > time_base_.den;
}

bool LavfAudio::probe_start(const std::optional<AudioOrigin>& origin, const AudioScan& scan) {
  int64_t first_time = AV_NOPTS_VALUE;
  int64_t lengths[2] = {0, 0};
  int got = 0;
  int64_t time = AV_NOPTS_VALUE;
  while (got < 2 && next_samples(time)) {
    if (got == 0) first_time = time;
    lengths[got++] = converted_frames();
  }
  if (got == 0) return false;
  // The decoder has already dropped the codec's priming (and moved the timestamp past
  // it), so this is where the sound begins; a packet's timestamp would count the
  // priming as well.
  const int64_t start_time = first_time != AV_NOPTS_VALUE ? first_time : scan.first_pts;
  origin_ = origin ? *origin : AudioOrigin{start_time, time_base_};
  first_ = audio_sample_position(start_time, time_base_, rate_, origin_);
  grid_ = first_ + lengths[0];
  frame_length_ = lengths[got - 1];
  // With frames of one length, the true place of a frame is the whole frame nearest its
  // coarse timestamp. The packets' steps must agree with the decoded length to within
  // the one tick that rounding two timestamps can add.
  auto step_matches = [&](int64_t step) {
    const Wide step_scaled = Wide{step} * time_base_.num * rate_;
    const Wide length_scaled = Wide{frame_length_} * time_base_.den;
    const Wide diff = step_scaled > length_scaled ? step_scaled - length_scaled : length_scaled - step_scaled;
    return diff <= Wide{time_base_.num} * rate_;
  };
  snap_to_frames_ = coarse_ticks() && got == 2 && frame_length_ > 0 && scan.step_min <= scan.step_max &&
                    scan.step_max - scan.step_min <= 1 && step_matches(scan.step_min) &&
                    step_matches(scan.step_max);
  return true;
}

int64_t LavfAudio::measure_end(const AudioScan& scan) {
  const int64_t estimate = audio_sample_position(scan.end_pts, time_base_, rate_, origin_);
  // After a seek, frames are placed exactly by fine timestamps or by snapping to whole
  // frames; otherwise only decoding on from the start gives the exact end, which is
  // done while that is cheap.
  const bool exact_after_seek = !coarse_ticks() || snap_to_frames_;
  bool from_start = !exact_after_seek && estimate - first_ <= int64_t{rate_} * kWholeDecodeSeconds;
  const int64_t target = estimate - int64_t{rate_} * kTailSeconds;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!seek(target, from_start)) {
      from_start = true;
      continue;
    }
    bool any = false;
    int64_t time = AV_NOPTS_VALUE;
    places_.clear();
    bool places_usable = !exact_after_seek && !sought_;
    while (next_samples(time)) {
      const int64_t position = locate(time, converted_frames());
      any = true;
      if (!places_usable || time == AV_NOPTS_VALUE || places_.size() >= kMaxPlaces) continue;
      // Timestamps that repeat or go back name no single place.
      if (!places_.empty() && time <= places_.back().time) {
        places_usable = false;
      } else {
        places_.push_back({time, position});
      }
    }
    if (!places_usable) places_.clear();
    places_.shrink_to_fit();
    if (any) return next_position_;
    from_start = true;  // the seek landed past the last frame
  }
  return 0;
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
    resampler_flushed_ = false;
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

std::optional<int64_t> LavfAudio::place_of(int64_t time) const {
  const auto it = std::lower_bound(places_.begin(), places_.end(), time,
                                   [](const Place& place, int64_t t) { return place.time < t; });
  if (it == places_.end() || it->time != time) return std::nullopt;
  return it->position;
}

bool LavfAudio::next_frame() {
  int errors = 0;
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == 0) return true;
    if (received == AVERROR_EOF || drained_) return false;
    // A damaged frame is skipped; the stream goes on with the next packet.
    if (received != AVERROR(EAGAIN) && ++errors > kMaxDecodeErrors) return false;
    for (;;) {
      av_packet_unref(packet_.get());
      if (demuxer_->read(packet_.get()) < 0) {
        // Codecs that hold samples back (and a trimmed last frame) give them out only
        // when drained.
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

bool LavfAudio::flush_resampler() {
  if (!resampler_ || resampler_flushed_) return false;
  resampler_flushed_ = true;
  const int capacity = swr_get_out_samples(resampler_, 0);
  if (capacity <= 0) return false;
  converted_.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels_));
  uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(converted_.data())};
  const int made = swr_convert(resampler_, planes, capacity, nullptr, 0);
  if (made <= 0) return false;
  converted_.resize(static_cast<std::size_t>(made) * static_cast<std::size_t>(channels_));
  return true;
}

bool LavfAudio::next_samples(int64_t& time) {
  for (;;) {
    if (!next_frame()) {
      // What a resampler still holds follows the last frame.
      time = AV_NOPTS_VALUE;
      return flush_resampler();
    }
    time = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : frame_->best_effort_timestamp;
    const bool usable = convert(*frame_, converted_);
    av_frame_unref(frame_.get());
    if (usable && !converted_.empty()) return true;  // an unusable frame is skipped
  }
}

int64_t LavfAudio::locate(int64_t time, int64_t frames) {
  int64_t position = next_position_;
  if (time != AV_NOPTS_VALUE) {
    const int64_t stamped = audio_sample_position(time, time_base_, rate_, origin_);
    const int64_t resync = int64_t{rate_} * kResyncMilliseconds / 1000;
    // The first frame after a jump is placed by its timestamp; later ones follow on
    // unless the timestamps tell of a real gap or overlap (a jump further than the
    // longest gap is a damaged timestamp).
    if (!position_known_) {
      position = stamped;
      if (snap_to_frames_) {
        position = 2 * stamped < first_ + grid_
                       ? first_
                       : grid_ + static_cast<int64_t>(floor_div(Wide{stamped} - grid_ + frame_length_ / 2, frame_length_)) *
                                     frame_length_;
      } else if (const auto known = place_of(time)) {
        position = *known;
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
  return position;
}

void LavfAudio::store(int64_t position) {
  const auto channels = static_cast<std::size_t>(channels_);
  const int64_t frames = converted_frames();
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
  if (position + frames <= buffered_end) return;  // all before what is wanted
  const int64_t skip = buffered_end - position;
  buffer_.insert(buffer_.end(), converted_.begin() + static_cast<std::ptrdiff_t>(skip * channels_), converted_.end());
}

bool LavfAudio::decode_more() {
  int64_t time = AV_NOPTS_VALUE;
  if (!next_samples(time)) return false;
  store(locate(time, converted_frames()));
  return true;
}

bool LavfAudio::seek(int64_t start, bool from_start) {
  avcodec_flush_buffers(decoder_.get());
  swr_free(&resampler_);
  resampler_flushed_ = false;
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
    // From the start the decoder must be as new: a flushed one no longer drops the
    // codec's priming (Opus codec delay) and starts from a different state than the
    // one the stream is decoded with everywhere else.
    if (positioned) {
      CodecPtr fresh = open_stream_decoder(*demuxer_->stream(stream_));
      positioned = fresh != nullptr;
      if (fresh) decoder_ = std::move(fresh);
    }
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
