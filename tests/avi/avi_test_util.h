#pragma once

// Reading helpers shared by the AVI tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/avi_file.h"

namespace zenfir::test {

inline std::span<const std::byte> as_bytes_of(const std::string& s) {
  return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

// The bytes must outlive the result: the file reads from them.
inline std::optional<AviFile> open_bytes(const std::string& bytes, std::string* error = nullptr) {
  std::string ignored;
  return AviFile::open_memory(as_bytes_of(bytes), error ? error : &ignored);
}

// The chunk of one frame ("" when the reader returns 0 bytes).
inline std::string read_frame(const AviFile& file, std::int64_t frame, std::size_t capacity = 1 << 22) {
  std::string out(capacity, '\0');
  const std::size_t n = file.read_video(frame, std::as_writable_bytes(std::span<char>(out.data(), out.size())));
  out.resize(n);
  return out;
}

// Audio bytes of sample frames [start, start + count) ("" when the read fails).
inline std::string read_audio(const AviFile& file, std::int64_t start, std::int64_t count) {
  std::string out(static_cast<std::size_t>(count) * file.audio_block(), '\0');
  const std::int64_t got = file.read_audio(start, count, std::as_writable_bytes(std::span<char>(out.data(), out.size())));
  out.resize(static_cast<std::size_t>(got) * file.audio_block());
  return out;
}

// All audio, read in pieces of the given sample-frame counts in turn.
inline std::string read_all_audio(const AviFile& file, const std::vector<std::int64_t>& pieces) {
  std::string all;
  std::size_t k = 0;
  for (std::int64_t pos = 0; pos < file.audio_length();) {
    const std::int64_t n = pieces[k++ % pieces.size()];
    const std::string part = read_audio(file, pos, n);
    if (part.empty()) break;
    all += part;
    pos += static_cast<std::int64_t>(part.size() / file.audio_block());
  }
  return all;
}

}  // namespace zenfir::test
