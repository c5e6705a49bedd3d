#pragma once

// One opened WAV file (RIFF "WAVE"): its audio format and where its samples lie. Sizes in
// the file are not trusted: a "data" chunk announced larger than the file (0xFFFFFFFF from
// a recorder that never finished) is clipped to the bytes present, and reads never pass
// the data or the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/avi_source.h"

namespace zenfir {

// Largest "fmt " chunk taken as the audio format.
inline constexpr std::size_t kWaveMaxFormatSize = 8192;

class WaveFile {
 public:
  // nullopt with a one-line reason in error when the file is not a usable WAV file.
  static std::optional<WaveFile> open(const std::filesystem::path& path, std::string* error);
  static std::optional<WaveFile> open_memory(std::span<const std::byte> bytes, std::string* error);
  static std::optional<WaveFile> parse(AviByteSource source, std::string* error);

  // The "fmt " chunk as a WAVEFORMATEX of at least 18 bytes whose cbSize fits and whose
  // block align is never 0.
  std::span<const std::byte> format() const { return format_; }
  std::uint32_t block_align() const { return block_align_; }
  std::uint32_t samples_per_second() const { return samples_per_second_; }
  std::int64_t data_offset() const { return data_offset_; }
  std::int64_t data_size() const { return data_size_; }
  std::int64_t sample_count() const { return data_size_ / block_align_; }

  // count sample frames from start, clipped to the data and to the buffer's whole sample
  // frames; the sample frames copied, 0 on failure.
  std::int64_t read_audio(std::int64_t start, std::int64_t count, std::span<std::byte> buffer) const;

 private:
  explicit WaveFile(AviByteSource source) : source_(std::move(source)) {}

  AviByteSource source_;
  std::vector<std::byte> format_;
  std::uint32_t block_align_ = 1;
  std::uint32_t samples_per_second_ = 0;
  std::int64_t data_offset_ = 0;
  std::int64_t data_size_ = 0;
};

}  // namespace zenfir
