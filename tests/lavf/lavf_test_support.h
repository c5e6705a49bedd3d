#pragma once

// Fixtures of the catch-all reader's tests: small media files made with the ffmpeg
// command-line tool (kept in the build tree between test processes, since every test
// case runs in a process of its own), the tool's own per-frame hashes and PCM, and
// reads through the reader's table.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sdk/zenfir_input.h"

namespace zenfir::test {

// A file made by `ffmpeg -y <args...> <path>`; path() is empty when the tool failed.
// The file is made once per build tree and argument list.
std::string make_media(const std::string& name, const std::vector<std::string>& args);

bool have_media_tools();

// Input arguments of a generated test picture (and a 440 Hz tone at 44.1 kHz).
std::vector<std::string> lavfi_source(const std::string& size, const std::string& rate, const std::string& seconds,
                                      bool with_audio);
// base followed by more.
std::vector<std::string> with(std::vector<std::string> base, std::initializer_list<const char*> more);

// Hashes (hex MD5 of width × 3 bytes per row, top row first) of every decoded frame of
// the first video stream, as `ffmpeg -f framemd5 -pix_fmt bgr24` reports them in
// decoding order without dropping or repeating frames.
std::vector<std::string> reference_frame_hashes(const std::string& path);
// Presentation times (seconds) of those frames.
std::vector<double> reference_frame_times(const std::string& path);
// ffprobe -count_frames of the first video stream.
int reference_frame_count(const std::string& path);
// The first audio stream as 16-bit interleaved PCM at its own channels and rate.
std::string reference_pcm(const std::string& path, int channels, int rate);

// MD5 of a bottom-up 24-bit bitmap read in the order ffmpeg hashes (top row first,
// padding excluded).
std::string bitmap_hash(std::span<const std::byte> bitmap, int width, int height);

// An open file of the reader; closes on destruction.
class ReaderFile {
 public:
  explicit ReaderFile(const std::string& path);
  ~ReaderFile();
  ReaderFile(const ReaderFile&) = delete;
  ReaderFile& operator=(const ReaderFile&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  // The file's information (format pointers cleared: they are only valid until the
  // next call into the reader).
  const INPUT_FILE_INFO& info() const { return info_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t image_size() const { return image_size_; }
  int block_align() const { return block_align_; }

  // The decoded frame's hash, or "" when the read gave nothing.
  std::string frame_hash(int32_t frame);
  // Bytes of the decoded frame (empty on failure).
  std::vector<std::byte> frame(int32_t frame);
  // The frame's stored packet, as a copy without recompression reads it; empty when none.
  std::vector<std::byte> packet(int32_t frame);
  std::string audio(int32_t start, int32_t count, int32_t* delivered = nullptr);
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  INPUT_FILE_INFO info_{};
  int width_ = 0;
  int height_ = 0;
  std::size_t image_size_ = 0;
  int block_align_ = 0;
};

}  // namespace zenfir::test
