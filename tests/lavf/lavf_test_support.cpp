/*
 * Makes small media files with ffmpeg, asks ffmpeg and ffprobe what they contain, and reads the
 * same files through the reader so that tests can compare the two. Generated files stay in a
 * shared folder under a name derived from their arguments, and later calls reuse them. Frames are
 * compared as MD5 text: the tool hashes tightly packed rows from the top, so bitmap_hash walks the
 * reader's bottom-up, padded bitmap in that same order. ReaderFile must have opened successfully
 * before its read methods are called, since they pass its handle on unchecked.
 */
#include "lavf_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "input/lavf_reader.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace zenfir::test {

namespace fs = std::filesystem;

namespace {

// With ZENFIR_TEST_BIN set to build/bin the folder is build/test-media/lavf. An error while
// creating it is not reported here; it shows up when ffmpeg can't write its output.
fs::path media_folder() {
  const char* bin = std::getenv("ZENFIR_TEST_BIN");
  fs::path folder = bin ? fs::path(bin).parent_path() / "test-media" / "lavf" : fs::temp_directory_path() / "zenfir-lavf-media";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

// Writes the high half of each byte first, in lowercase, so 0xA7 becomes "a7". The text has to
// match the tool's digests character for character.
std::string hex(const uint8_t* digest, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Empty lines are dropped, which lets reference_frame_hashes look at line[0] without a check.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

}  // namespace

// These are input arguments only, so they must come before the codec options that callers append
// with with().
std::vector<std::string> lavfi_source(const std::string& size, const std::string& rate, const std::string& seconds,
                                      bool with_audio) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + seconds};
  if (with_audio) {
    for (const char* a : {"-f", "lavfi", "-i"}) args.emplace_back(a);
    args.push_back("sine=frequency=440:sample_rate=44100:duration=" + seconds);
  }
  return args;
}

std::vector<std::string> with(std::vector<std::string> base, std::initializer_list<const char*> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

bool have_media_tools() { return have_tool("ffmpeg") && have_tool("ffprobe"); }

std::string make_media(const std::string& name, const std::vector<std::string>& args) {
  std::string key;
  // The separator keeps argument boundaries in the key: {"ab", "c"} and {"a", "bc"} would
  // otherwise give the same text.
  for (const auto& a : args) key += a + '\x1f';
  const fs::path folder = media_folder();
  const std::string ext = fs::path(name).extension().string();
  // Changed arguments give a new name and so a new file. The extension is kept because ffmpeg
  // chooses the container from it.
  const fs::path path =
      folder / (fs::path(name).stem().string() + "-" + std::to_string(std::hash<std::string>{}(key) % 100000007) + ext);
  std::error_code ec;
  // A non-empty file under this name is taken as finished without looking inside.
  if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return path.string();
  // Made beside its final name and renamed, so that test processes running at the same
  // time never see half a file.
  const fs::path partial = folder / (path.stem().string() + ".part" + std::to_string(getpid()) + ext);
  // -y lets ffmpeg replace a partial file left under the same process number.
  std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(partial.string());
  const ToolResult made = run_tool(argv);
  if (made.exit_code != 0) {
    std::fprintf(stderr, "ffmpeg failed for %s: %s\n", name.c_str(), made.err.c_str());
    fs::remove(partial, ec);
    return {};
  }
  fs::rename(partial, path, ec);
  return ec ? std::string{} : path.string();
}

// Returns an empty list when the tool fails.
std::vector<std::string> reference_frame_hashes(const std::string& path) {
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                                 "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  if (r.exit_code != 0) return hashes;
  for (const auto& line : lines_of(r.out)) {
    if (line[0] == '#') continue;
    // The hash is the last comma-separated field. It follows padding spaces, which trim removes.
    hashes.push_back(trim(line.substr(line.rfind(',') + 1)));
  }
  return hashes;
}

std::vector<double> reference_frame_times(const std::string& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
  std::vector<double> times;
  // atof stops at the first character that isn't part of the number, so a trailing comma does no
  // harm.
  for (const auto& line : lines_of(r.out)) times.push_back(std::atof(line.c_str()));
  return times;
}

int reference_frame_count(const std::string& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0", path});
  // -1 marks a failed run and can't be mistaken for a stream with 0 frames.
  return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
}

// The string holds raw bytes, two per channel and sample, and is empty when the tool fails.
std::string reference_pcm(const std::string& path, int channels, int rate) {
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac",
                                 std::to_string(channels), "-ar", std::to_string(rate), "-"});
  return r.exit_code == 0 ? r.out : std::string{};
}

std::string bitmap_hash(std::span<const std::byte> bitmap, int width, int height) {
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // Rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a stride
  // of 16. Only the 15 are hashed.
  const std::size_t stride = (row + 3) / 4 * 4;
  if (bitmap.size() < stride * static_cast<std::size_t>(height)) return {};
  AVMD5* md5 = av_md5_alloc();
  av_md5_init(md5);
  // The top row is stored last, so the walk runs from height - 1 down to 0. The counter must stay
  // signed for the loop to end.
  for (int y = height - 1; y >= 0; --y)
    av_md5_update(md5, reinterpret_cast<const uint8_t*>(bitmap.data()) + static_cast<std::size_t>(y) * stride, row);
  uint8_t digest[16];
  av_md5_final(md5, digest);
  av_free(md5);
  return hex(digest, sizeof digest);
}

// Any failure leaves handle_ null, which is what is_open() reports and what keeps the destructor
// from closing twice.
ReaderFile::ReaderFile(const std::string& path) {
  const INPUT_PLUGIN_TABLE& table = lavf_file_reader().table;
  handle_ = table.func_open(path.c_str());
  if (!handle_) return;
  if (!table.func_info_get(handle_, &info_)) {
    table.func_close(handle_);
    handle_ = nullptr;
    return;
  }
  if (info_.stream_flags & INPUT_INFO_VIDEO) {
    width_ = info_.video_format->biWidth;
    height_ = info_.video_format->biHeight;
    image_size_ = (static_cast<std::size_t>(width_) * 3 + 3) / 4 * 4 * static_cast<std::size_t>(height_);
  }
  // The formats are only valid until the next call into the reader.
  if (info_.stream_flags & INPUT_INFO_AUDIO) block_align_ = info_.audio_format->nBlockAlign;
  // Width, height and block alignment have been copied out by now, so nothing later needs these
  // pointers.
  info_.video_format = nullptr;
  info_.audio_format = nullptr;
}

ReaderFile::~ReaderFile() {
  if (handle_) lavf_file_reader().table.func_close(handle_);
}

// Passing the frame number without INPUT_READ_DECODED asks for the stored packet. The buffer is 8
// MiB, and a zero or negative result becomes an empty vector.
std::vector<std::byte> ReaderFile::packet(int32_t frame) {
  std::vector<std::byte> bytes(std::size_t{8} << 20);
  const int written = lavf_file_reader().read_video_capped(handle_, frame, bytes.data(), bytes.size());
  bytes.resize(static_cast<std::size_t>(std::max(0, written)));
  return bytes;
}

std::vector<std::byte> ReaderFile::frame(int32_t frame) {
  std::vector<std::byte> bytes(image_size_ + 64);
  const int written = lavf_file_reader().read_video_capped(handle_, frame + INPUT_READ_DECODED, bytes.data(), bytes.size());
  if (written <= 0) return {};
  // The size becomes what the reader reported, which callers can compare with image_size().
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

std::string ReaderFile::frame_hash(int32_t frame_number) {
  const auto bytes = frame(frame_number);
  return bytes.empty() ? std::string{} : bitmap_hash(bytes, width_, height_);
}

// Start, count and result are in samples, while the buffer is in bytes: 4000 samples with a block
// of 4 need 16000 bytes. The raw result goes to delivered, even if negative; only the returned
// string is clamped to empty.
std::string ReaderFile::audio(int32_t start, int32_t count, int32_t* delivered) {
  const int block = block_align_;
  std::string bytes(static_cast<std::size_t>(std::max(0, count)) * static_cast<std::size_t>(block), '\0');
  const int got = lavf_file_reader().read_audio_capped(handle_, start, count, bytes.data(), bytes.size());
  if (delivered) *delivered = got;
  bytes.resize(static_cast<std::size_t>(std::max(0, got)) * static_cast<std::size_t>(block));
  return bytes;
}

}  // namespace zenfir::test
