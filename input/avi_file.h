#pragma once

// One opened AVI file: its streams, formats and chunk tables, and the reads the built-in
// reader offers. Every size and count in the file is treated as hostile: chunks are kept
// inside their parent and the file, tables grow only from entries actually present, and a
// read never writes past the capacity it is given.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/avi_index.h"
#include "input/avi_source.h"

namespace zenfir {

enum AviFlags : std::uint32_t {
  kAviVideo = 0x1,     // a usable video stream
  kAviAudio = 0x2,     // a usable audio stream
  kAviOpenDml = 0x4,   // chunk tables came from the OpenDML indexes
  kAviVbrAudio = 0x8,  // audio of variable bit rate: addressed in bytes
};

// Largest format chunk a stream may have; a larger one makes the stream unusable.
inline constexpr std::size_t kAviMaxFormatSize = 8192;
// Smallest video format (BITMAPINFOHEADER) and audio format (WAVEFORMATEX without cbSize).
inline constexpr std::size_t kAviMinVideoFormatSize = 40;
inline constexpr std::size_t kAviMinAudioFormatSize = 16;
// Most OpenDML standard indexes followed for one file.
inline constexpr std::size_t kAviMaxSuperIndexEntries = 1024;

// Where the chunk tables came from (for tests and diagnostics).
enum class AviIndexSource { none, open_dml, idx1_relative, idx1_absolute, movi_scan };

class AviFile {
 public:
  // Parses a file; nullopt with a one-line reason in error when it is not a usable AVI file.
  static std::optional<AviFile> open(const std::filesystem::path& path, std::string* error);
  // The same on bytes in memory that outlive the result.
  static std::optional<AviFile> open_memory(std::span<const std::byte> bytes, std::string* error);
  static std::optional<AviFile> parse(AviByteSource source, std::string* error);

  std::uint32_t flags() const { return flags_; }
  bool has_video() const { return (flags_ & kAviVideo) != 0; }
  bool has_audio() const { return (flags_ & kAviAudio) != 0; }
  AviIndexSource index_source() const { return index_source_; }

  // Video: stream number, rate / scale, handler code (0 for uncompressed), the strf bytes
  // (BITMAPINFOHEADER and codec data).
  int video_stream() const { return video_stream_; }
  std::uint32_t video_rate() const { return video_rate_; }
  std::uint32_t video_scale() const { return video_scale_; }
  std::uint32_t video_handler() const { return video_handler_; }
  std::span<const std::byte> video_format() const { return video_format_; }
  std::int64_t frame_count() const { return static_cast<std::int64_t>(video_.count()); }
  const AviVideoIndex& video_index() const { return video_; }
  // The first frame that the end of a cut file took away (the frame count ends before it),
  // −1 for a whole file.
  std::int64_t cut_frame() const { return cut_frame_; }
  // Largest indexed video chunk: a buffer of this size holds every frame.
  std::uint32_t max_video_chunk() const { return max_video_chunk_; }

  // Audio: stream number, the strf bytes (a WAVEFORMATEX of at least 18 bytes with a
  // cbSize that fits, block align never 0), bytes per sample frame (1 for VBR audio), the
  // length in sample frames (VBR: bytes), the stream header's rate and scale.
  int audio_stream() const { return audio_stream_; }
  std::span<const std::byte> audio_format() const { return audio_format_; }
  std::uint32_t audio_block() const { return audio_block_; }
  std::int64_t audio_length() const { return audio_length_; }
  std::uint32_t audio_rate() const { return audio_rate_; }
  std::uint32_t audio_scale() const { return audio_scale_; }
  const AviAudioIndex& audio_index() const { return audio_; }

  // Copies frame's chunk into buffer and returns its size; 0 without video, for a frame out
  // of range, a dropped or missing frame, a chunk larger than the buffer, or a failed read.
  std::size_t read_video(std::int64_t frame, std::span<std::byte> buffer) const;
  // Copies count sample frames from start (clipped to the length and to the buffer's
  // whole sample frames); returns the sample frames copied, 0 on failure.
  std::int64_t read_audio(std::int64_t start, std::int64_t count, std::span<std::byte> buffer) const;
  // True without video and for frames out of range; else whether the frame decodes alone.
  bool is_keyframe(std::int64_t frame) const;
  // VBR audio: the byte position of the chunk that plays at sample position (samples at
  // the format's rate): the sizes of the chunks before it.
  std::int64_t audio_position(std::int64_t position) const;

 private:
  explicit AviFile(AviByteSource source) : source_(std::move(source)) {}
  friend class AviParser;

  AviByteSource source_;
  std::uint32_t flags_ = 0;
  AviIndexSource index_source_ = AviIndexSource::none;

  int video_stream_ = -1;
  std::uint32_t video_rate_ = 0;
  std::uint32_t video_scale_ = 0;
  std::uint32_t video_handler_ = 0;
  std::vector<std::byte> video_format_;
  AviVideoIndex video_;
  std::int64_t cut_frame_ = -1;
  std::uint32_t max_video_chunk_ = 0;

  int audio_stream_ = -1;
  std::vector<std::byte> audio_format_;
  std::uint32_t audio_block_ = 0;
  std::int64_t audio_length_ = 0;
  std::uint32_t audio_rate_ = 0;
  std::uint32_t audio_scale_ = 0;
  AviAudioIndex audio_;
};

}  // namespace zenfir
