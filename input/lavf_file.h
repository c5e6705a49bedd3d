#pragma once

// One file opened by the catch-all reader: the demuxing pass that builds the frame
// timeline, the formats reported to the host, and the video and audio readers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/lavf_audio.h"
#include "input/lavf_timeline.h"
#include "input/lavf_video.h"

namespace zenfir {

// Largest picture side accepted from a container.
inline constexpr int kLavfMaxDimension = 32768;
// Most channels accepted for the delivered 16-bit audio.
inline constexpr int kLavfMaxChannels = 64;

class LavfFile {
 public:
  // nullptr (and a message in *error) when libavformat cannot open the file or it has
  // neither a usable video nor a usable audio stream.
  // audio_track: which of the file's usable audio streams is read (0 = the first); a file
  // with fewer gives its first.
  static std::unique_ptr<LavfFile> open(const std::string& path, std::string* error = nullptr, int audio_track = 0);
  ~LavfFile();

  bool has_video() const { return video_ != nullptr; }
  bool has_audio() const { return audio_ != nullptr; }

  Ratio video_rate() const { return timeline_ ? timeline_->rate() : Ratio{}; }
  int32_t frame_count() const { return timeline_ ? timeline_->slot_count() : 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The stream's own format: a 40-byte header (biCompression = the codec's
  // four-character code) followed by the codec's set-up data when it fits.
  std::span<const std::byte> video_format() const { return video_format_; }
  uint32_t video_handler() const { return handler_; }
  // Bytes of one decoded frame: a 24-bit bottom-up bitmap, rows padded to 4 bytes.
  std::size_t decoded_frame_size() const { return decoded_size_; }
  // The largest stored video packet.
  std::size_t max_packet_size() const { return max_packet_; }

  int32_t audio_sample_count() const;
  // WAVEFORMATEX of 16-bit PCM (18 bytes).
  std::span<const std::byte> audio_format() const { return audio_format_; }
  int audio_block_align() const { return audio_ ? audio_->block_align() : 0; }

  // frame with INPUT_READ_DECODED: the decoded bitmap; without: the stored packet.
  // Bytes written, 0 on failure.
  std::size_t read_video(int32_t frame, std::span<std::byte> destination);
  int32_t read_audio(int32_t start, int32_t count, std::span<std::byte> destination);
  bool is_keyframe(int32_t frame) const;

  // The video reader's state, for tests and benchmarks: whether pictures are being
  // decoded ahead (and when they may be), and how many the decoder has delivered since
  // opening.
  bool decoding_ahead() const { return video_ && video_->decoding_ahead(); }
  void set_decode_ahead(LavfAheadMode mode) {
    if (video_) video_->set_ahead_mode(mode);
  }
  std::size_t pictures_decoded() const { return video_ ? video_->pictures_decoded() : 0; }

 private:
  LavfFile() = default;

  std::optional<FrameTimeline> timeline_;
  std::unique_ptr<LavfVideo> video_;
  std::unique_ptr<LavfAudio> audio_;
  int width_ = 0;
  int height_ = 0;
  uint32_t handler_ = 0;
  std::vector<std::byte> video_format_;
  std::vector<std::byte> audio_format_;
  std::size_t decoded_size_ = 0;
  std::size_t max_packet_ = 0;
};

}  // namespace zenfir
