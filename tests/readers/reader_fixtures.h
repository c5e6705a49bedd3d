#pragma once

// Helpers of the reader tests: ffmpeg-made files in a temporary folder, little-endian
// byte builders for hostile files, and calls through a built-in reader's table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/builtin_reader.h"

namespace zenfir::test {

// Runs `ffmpeg -y -v error <args...> <path>`; true on success.
bool ffmpeg_make(const std::vector<std::string>& args, const std::string& path);

// Little-endian bytes appended to a string.
void put16(std::string& s, std::uint32_t v);
void put32(std::string& s, std::uint32_t v);
std::string tag(const char (&four)[5]);

// A WAV file: "RIFF" / "WAVE", a "fmt " chunk of fmt_size bytes (the fields below, then
// zeros), and a "data" chunk announcing data_size_field but holding data_bytes bytes.
struct WaveSpec {
  std::uint16_t format_tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;
  std::uint16_t block_align = 4;
  std::uint16_t bits = 16;
  std::uint32_t fmt_size = 16;
  std::uint32_t data_size_field = 4 * 480;
  std::uint32_t data_bytes = 4 * 480;
};
std::string make_wave_bytes(const WaveSpec& spec);

// An open handle of a built-in reader (its func_init is not called: tests set what it
// would read); closed on destruction.
class BuiltinFile {
 public:
  BuiltinFile(const BuiltinReader& reader, const std::string& path);
  ~BuiltinFile();
  BuiltinFile(const BuiltinFile&) = delete;
  BuiltinFile& operator=(const BuiltinFile&) = delete;
  bool is_open() const { return handle_ != nullptr; }
  const INPUT_FILE_INFO& info() const { return info_; }
  // The formats copied at info time.
  const std::vector<std::byte>& video_format() const { return video_format_; }
  const std::vector<std::byte>& audio_format() const { return audio_format_; }
  int read_video(int frame, std::vector<std::byte>& buffer) const;
  int read_audio(int start, int count, std::vector<std::byte>& buffer) const;

 private:
  const BuiltinReader& reader_;
  void* handle_ = nullptr;
  INPUT_FILE_INFO info_{};
  std::vector<std::byte> video_format_;
  std::vector<std::byte> audio_format_;
};

}  // namespace zenfir::test
