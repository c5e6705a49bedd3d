/*
 * Builds inputs for the reader tests and drives a reader through its function table. Files come
 * either from ffmpeg or from a byte builder whose header fields can contradict the data that
 * follows. BuiltinFile opens a handle, fetches the info once, keeps its own copies of the formats
 * and closes the handle when destroyed.
 */
#include "readers/reader_fixtures.h"

#include <cstring>

#include "support/run_tool.h"

namespace zenfir::test {

bool ffmpeg_make(const std::vector<std::string>& args, const std::string& path) {
  std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  const ToolResult r = run_tool(argv);
  if (r.exit_code != 0) std::fprintf(stderr, "ffmpeg failed for %s: %s\n", path.c_str(), r.err.c_str());
  return r.exit_code == 0;
}

void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// The parameter type accepts only arrays of five chars, so a literal of another length does not
// compile; the closing zero is left out.
std::string tag(const char (&four)[5]) { return std::string(four, 4); }

std::string make_wave_bytes(const WaveSpec& spec) {
  std::string fmt;
  put16(fmt, spec.format_tag);
  put16(fmt, spec.channels);
  put32(fmt, spec.rate);
  put32(fmt, spec.rate * spec.block_align);
  put16(fmt, spec.block_align);
  put16(fmt, spec.bits);
  // The fields above take 16 bytes. A fmt_size of 14 cuts off the bits field, and 17 adds one
  // zero.
  fmt.resize(spec.fmt_size, '\0');
  std::string s = "RIFF";
  put32(s, 0);  // patched below
  s += "WAVE";
  s += "fmt ";
  put32(s, spec.fmt_size);
  s += fmt;
  // RIFF chunks start at even offsets, so an odd body gets a pad byte that its size field does not
  // count.
  if (spec.fmt_size & 1) s += '\0';
  s += "data";
  put32(s, spec.data_size_field);
  for (std::uint32_t i = 0; i < spec.data_bytes; ++i) s += static_cast<char>(i * 7 + 3);
  // Counts the bytes really present after the first 8, whatever data_size_field claims. The
  // default spec makes 1964 bytes, so 1956 is stored.
  const std::uint32_t riff = static_cast<std::uint32_t>(s.size() - 8);
  std::memcpy(s.data() + 4, &riff, 4);
  return s;
}

BuiltinFile::BuiltinFile(const BuiltinReader& reader, const std::string& path) : reader_(reader) {
  handle_ = reader_.table.func_open(path.c_str());
  if (!handle_) return;
  // A handle without info is closed at once and nulled, so is_open reports false and the
  // destructor does not close it again.
  if (!reader_.table.func_info_get(handle_, &info_)) {
    reader_.table.func_close(handle_);
    handle_ = nullptr;
    return;
  }
  const auto copy = [](const void* p, int size) {
    std::vector<std::byte> v(static_cast<std::size_t>(size > 0 ? size : 0));
    if (p && size > 0) std::memcpy(v.data(), p, v.size());
    return v;
  };
  video_format_ = copy(info_.video_format, info_.video_format_size);
  audio_format_ = copy(info_.audio_format, info_.audio_format_size);
  // Cleared so that tests use the copies and not pointers handed out by the reader.
  info_.video_format = nullptr;
  info_.audio_format = nullptr;
}

BuiltinFile::~BuiltinFile() {
  if (handle_) reader_.table.func_close(handle_);
}

int BuiltinFile::read_video(int frame, std::vector<std::byte>& buffer) const {
  return reader_.read_video_capped(handle_, frame, buffer.data(), buffer.size());
}

int BuiltinFile::read_audio(int start, int count, std::vector<std::byte>& buffer) const {
  return reader_.read_audio_capped(handle_, start, count, buffer.data(), buffer.size());
}

}  // namespace zenfir::test
