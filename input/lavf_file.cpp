/*
 * Picks one video and one audio stream of a container, reads their packets through once and hands
 * what it learnt to a video and an audio reader. The order matters: the scan supplies the
 * timeline, the timeline's first stamp becomes the origin of the sound, and the demuxer goes to
 * the video reader before the audio reader opens the path again. A reader that fails to open
 * leaves the file usable through the other. Later video reads name a slot, which the timeline
 * turns into a picture.
 */
#include "input/lavf_file.h"
#include "input/lavf_rotation.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "input/av_frame_convert.h"
#include "sdk/zenfir_input.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zenfir {

namespace {

// The decoder is only looked up by id here, so a stream that passes can still fail when its reader
// opens. Attached cover art counts as a video stream in libavformat and would otherwise be taken
// for the video.
bool usable_video(const AVStream& stream) {
  const AVCodecParameters& p = *stream.codecpar;
  return p.codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC) &&
         p.width > 0 && p.height > 0 && p.width <= kLavfMaxDimension && p.height <= kLavfMaxDimension &&
         stream.time_base.num > 0 && stream.time_base.den > 0 && avcodec_find_decoder(p.codec_id) != nullptr;
}

// The limits keep the WAVEFORMATEX fields in range: 64 channels of 2 bytes make a block of 128
// bytes, and 1,000,000 blocks a second make 128,000,000 bytes, which fits 32 bits.
bool usable_audio(const AVStream& stream) {
  const AVCodecParameters& p = *stream.codecpar;
  return p.codec_type == AVMEDIA_TYPE_AUDIO && p.ch_layout.nb_channels > 0 &&
         p.ch_layout.nb_channels <= kLavfMaxChannels && p.sample_rate > 0 && p.sample_rate <= 1'000'000 &&
         stream.time_base.num > 0 && stream.time_base.den > 0 && avcodec_find_decoder(p.codec_id) != nullptr;
}

// The codec's four-character code as an AVI file would carry it (the container's own
// tag when the AVI table has none).
uint32_t video_fourcc(const AVCodecParameters& p) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  const unsigned int tag = av_codec_get_tag(tables, p.codec_id);
  return tag != 0 ? tag : p.codec_tag;
}

template <typename T>
void append_bytes(std::vector<std::byte>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// The audio fields are in ticks of the audio stream. The deltas start crossed (minimum above
// maximum) and stay so until one stamp exceeds the one before it, which AudioScan takes as
// unknown.
struct ScanResult {
  std::vector<PictureStamp> pictures;
  std::size_t max_packet = 0;
  int64_t audio_first = AV_NOPTS_VALUE;
  int64_t audio_end = AV_NOPTS_VALUE;
  int64_t audio_previous = AV_NOPTS_VALUE;
  int64_t audio_delta_min = std::numeric_limits<int64_t>::max();
  int64_t audio_delta_max = std::numeric_limits<int64_t>::min();
  std::vector<uint8_t> palette;  // the first palette a video packet carried
};

// One pass over every packet of the two streams, without decoding.
ScanResult scan(LavfDemuxer& demuxer, int video, int audio) {
  ScanResult result;
  PacketPtr packet = make_packet();
  if (!packet) return result;
  // A read error ends the loop just as the end of the file does, and what was gathered up to there
  // is used.
  while (demuxer.read(packet.get()) >= 0) {
    const int64_t time = packet_time(*packet);
    if (packet->stream_index == video && video >= 0) {
      // Packets left out of the pictures below count here too.
      result.max_packet = std::max(result.max_packet, static_cast<std::size_t>(std::max(0, packet->size)));
      if (result.palette.empty()) {
        std::size_t size = 0;
        if (const uint8_t* palette = av_packet_get_side_data(packet.get(), AV_PKT_DATA_PALETTE, &size);
            palette && size == AVPALETTE_SIZE)
          result.palette.assign(palette, palette + size);
      }
      // Packets the container marks for decoding only (before an edit list's start)
      // show no picture.
      if (time != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD) &&
          result.pictures.size() < static_cast<std::size_t>(kMaxTimelineFrames)) {
        result.pictures.push_back({time, packet->duration, (packet->flags & AV_PKT_FLAG_KEY) != 0});
      }
    } else if (packet->stream_index == audio && audio >= 0 && time != AV_NOPTS_VALUE) {
      if (result.audio_first == AV_NOPTS_VALUE || time < result.audio_first) result.audio_first = time;
      const int64_t duration = std::max<int64_t>(0, packet->duration);
      // Near the top of the range the sum would overflow, so the packet then counts as having no
      // length. Otherwise a stamp of 1000 with duration 1024 ends at 2024.
      const int64_t end = time > std::numeric_limits<int64_t>::max() - duration ? time : time + duration;
      if (result.audio_end == AV_NOPTS_VALUE || end > result.audio_end) result.audio_end = end;
      // Only rising steps count: stamps 0, 23, 46, 70 give a minimum of 23 and a maximum of 24,
      // while a repeated or falling stamp leaves both as they are.
      if (result.audio_previous != AV_NOPTS_VALUE && time > result.audio_previous) {
        const int64_t delta = time - result.audio_previous;
        result.audio_delta_min = std::min(result.audio_delta_min, delta);
        result.audio_delta_max = std::max(result.audio_delta_max, delta);
      }
      result.audio_previous = time;
    }
    av_packet_unref(packet.get());
  }
  return result;
}

}  // namespace

LavfFile::~LavfFile() = default;

std::unique_ptr<LavfFile> LavfFile::open(const std::string& path, std::string* error, int audio_track) {
  auto demuxer = LavfDemuxer::open(path, error);
  if (!demuxer) return nullptr;
  int video = -1, audio = -1;
  int audio_seen = 0;
  for (int i = 0; i < demuxer->stream_count(); ++i) {
    const AVStream& stream = *demuxer->stream(i);
    if (video < 0 && usable_video(stream)) video = i;
    if (usable_audio(stream)) {
      // The first usable stream is the fallback. With usable audio at streams 1 and 3, track 1
      // first takes stream 1 and then moves to 3, while track 5 stays with stream 1.
      if (audio < 0 || audio_seen == audio_track) audio = i;
      ++audio_seen;
    }
  }
  if (video < 0 && audio < 0) {
    if (error) *error = "no video or audio stream that can be decoded";
    return nullptr;
  }
  demuxer->keep_only(video, audio);
  // The video reader takes this demuxer over; the audio reader opens its own.
  ScanResult found = scan(*demuxer, video, audio);

  std::unique_ptr<LavfFile> file(new LavfFile());
  AudioOrigin origin;
  if (video >= 0) {
    const AVStream& stream = *demuxer->stream(video);
    const Ratio candidates[] = {{stream.avg_frame_rate.num, stream.avg_frame_rate.den},
                                {stream.r_frame_rate.num, stream.r_frame_rate.den}};
    // Asked before the pictures are moved into build, after which the vector can no longer tell.
    const bool has_pictures = !found.pictures.empty();
    file->timeline_ =
        FrameTimeline::build(std::move(found.pictures), {stream.time_base.num, stream.time_base.den}, candidates);
    // Pictures whose stamps no frame rate fits (a damaged header's time base) are refused
    // with the file: shown as the black picture of a sound file they would pass unnoticed.
    if (!file->timeline_ && has_pictures) {
      if (error) *error = "the video's timestamps fit no frame rate";
      return nullptr;
    }
    if (file->timeline_) {
      // Sample frame 0 falls on the first picture, which keeps sound and picture aligned when
      // their streams start at different times.
      origin = {file->timeline_->first_pts(), {stream.time_base.num, stream.time_base.den}};
      const AVCodecParameters& p = *stream.codecpar;
      const int turns = upright_quarter_turns(stream);
      file->width_ = turned_width(p.width, p.height, turns);
      file->height_ = turned_height(p.width, p.height, turns);
      file->handler_ = video_fourcc(p);
      file->max_packet_ = found.max_packet;
      const auto decoded = output_bitmap_header(OutputPixelFormat::rgb24, file->width_, file->height_);
      // Without a bitmap header for this size the video stays closed, and the file can still open
      // for its sound.
      if (decoded) {
        file->decoded_size_ = decoded->biSizeImage;
        BITMAPINFOHEADER header{};
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = file->width_;
        header.biHeight = file->height_;
        header.biPlanes = 1;
        // A depth outside 1 to 64, such as 0 for unknown, is reported as 24.
        header.biBitCount = static_cast<uint16_t>(p.bits_per_coded_sample > 0 && p.bits_per_coded_sample <= 64
                                                      ? p.bits_per_coded_sample
                                                      : 24);
        header.biCompression = file->handler_;
        header.biSizeImage = decoded->biSizeImage;
        append_bytes(file->video_format_, header);
        // Set-up data goes in whole or not at all, so that the format never exceeds
        // INPUT_FORMAT_MAX_SIZE.
        if (p.extradata && p.extradata_size > 0 &&
            static_cast<std::size_t>(p.extradata_size) <= INPUT_FORMAT_MAX_SIZE - sizeof(BITMAPINFOHEADER)) {
          const auto* extra = reinterpret_cast<const std::byte*>(p.extradata);
          file->video_format_.insert(file->video_format_.end(), extra, extra + p.extradata_size);
        }
        // Must come before the move below, which leaves demuxer null.
        demuxer->keep_only(video, -1);
        file->video_ =
            LavfVideo::open(std::move(demuxer), video, *file->timeline_, p.width, p.height, std::move(found.palette), turns);
      }
    }
    // Clearing the timeline makes frame_count() report 0 and leaves the sound without an origin
    // below, so it starts at its own first sample.
    if (!file->video_) file->timeline_.reset();
  }
  if (audio >= 0 && found.audio_first != AV_NOPTS_VALUE) {
    AudioScan audio_scan;
    audio_scan.first_pts = found.audio_first;
    audio_scan.end_pts = found.audio_end;
    audio_scan.step_min = found.audio_delta_min;
    audio_scan.step_max = found.audio_delta_max;
    // Without pictures, sample 0 is the first sample the decoder gives.
    std::optional<AudioOrigin> audio_origin;
    if (file->timeline_) audio_origin = origin;
    file->audio_ = LavfAudio::open(path, audio, audio_origin, audio_scan);
    if (file->audio_) {
      WAVEFORMATEX wave{};
      wave.wFormatTag = ZF_WAVE_FORMAT_PCM;
      wave.nChannels = static_cast<uint16_t>(file->audio_->channels());
      wave.nSamplesPerSec = static_cast<uint32_t>(file->audio_->sample_rate());
      wave.nBlockAlign = static_cast<uint16_t>(file->audio_->block_align());
      wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
      wave.wBitsPerSample = 16;
      wave.cbSize = 0;
      append_bytes(file->audio_format_, wave);
    }
  }
  if (!file->video_ && !file->audio_) {
    if (error) *error = "no video or audio stream that can be decoded";
    return nullptr;
  }
  return file;
}

// Longer sound is reported cut to the 32-bit limit: 2,147,483,647 sample frames, about 12.4 hours
// at 48,000 Hz.
int32_t LavfFile::audio_sample_count() const {
  return audio_ ? static_cast<int32_t>(std::min<int64_t>(audio_->sample_count(), std::numeric_limits<int32_t>::max()))
                : 0;
}

std::size_t LavfFile::read_video(int32_t frame, std::span<std::byte> destination) {
  if (!video_ || !timeline_) return 0;
  const bool decoded = (frame & INPUT_READ_DECODED) != 0;
  // The flag shares the number with the slot and has to be masked off before the range check.
  const int32_t slot = frame & ~static_cast<int32_t>(INPUT_READ_DECODED);
  if (slot < 0 || slot >= timeline_->slot_count()) return 0;
  const std::size_t picture = timeline_->picture_of_slot(slot);
  return decoded ? video_->read_picture(picture, destination) : video_->read_packet(picture, destination);
}

int32_t LavfFile::read_audio(int32_t start, int32_t count, std::span<std::byte> destination) {
  if (!audio_) return 0;
  return static_cast<int32_t>(audio_->read(start, count, destination));
}

// A file without video answers true for every number; with video, a slot outside the timeline
// answers false.
bool LavfFile::is_keyframe(int32_t frame) const {
  if (!timeline_) return true;
  const int32_t slot = frame & ~static_cast<int32_t>(INPUT_READ_DECODED);
  if (slot < 0 || slot >= timeline_->slot_count()) return false;
  return timeline_->is_key(timeline_->picture_of_slot(slot));
}

}  // namespace zenfir
