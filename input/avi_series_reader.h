#pragma once

// The built-in "AVIs File Reader": a numbered series of AVI files (input/numbered_series.h)
// read as one source on our own AVI parser. Never chosen by extension: the source reader
// asks for it by name when a file is opened as a sequence (open flag 0x40, the open
// dialog's "連番AVI読み込み").
//
// Up to 64 members are taken, stopping at the first that does not open, has a video rate
// or scale of 0, or whose video differs from the first in width, height, bit depth or
// codec. Frames and audio samples add up; the rate spreads all frames evenly over the
// summed duration (total frames × 1,000,000 ÷ seconds, scale 1,000,000). A member whose
// audio differs from the first in format tag, channels, block align or bits (or lacks
// audio, or has audio of variable bit rate) takes the audio away from the whole series.
// Frames are handed out as stored; the host decodes them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "input/builtin_reader.h"

namespace zenfir {

inline constexpr const char* kAviSeriesReaderName = "AVIs File Reader";
inline constexpr int kMaxAviSeriesMembers = 64;

class AviFile;

// The joined members; the reader's handle.
class AviSeries {
 public:
  static std::unique_ptr<AviSeries> open(const std::string& first_path);
  ~AviSeries();

  int member_count() const { return static_cast<int>(members_.size()); }
  const AviFile& member(int i) const { return *members_[static_cast<std::size_t>(i)].file; }
  bool has_audio() const { return has_audio_; }
  std::int64_t frame_count() const { return frames_; }
  std::int64_t audio_length() const { return samples_; }
  std::uint32_t video_rate() const { return rate_; }
  std::uint32_t video_scale() const { return scale_; }

  std::size_t read_video(std::int64_t frame, std::span<std::byte> buffer) const;
  std::int64_t read_audio(std::int64_t start, std::int64_t count, std::span<std::byte> buffer) const;
  bool is_keyframe(std::int64_t frame) const;

 private:
  struct Member {
    std::unique_ptr<AviFile> file;
    std::int64_t first_frame = 0;
    std::int64_t first_sample = 0;
  };
  AviSeries() = default;
  // The member holding frame (or -1), and the frame within it.
  int member_of_frame(std::int64_t frame, std::int64_t* local) const;

  std::vector<Member> members_;
  bool has_audio_ = false;
  std::int64_t frames_ = 0;
  std::int64_t samples_ = 0;
  std::uint32_t rate_ = 0;
  std::uint32_t scale_ = 1;
};

const BuiltinReader& avi_series_file_reader();

}  // namespace zenfir
