// The AVI parser on files written by the ffmpeg command-line tool: the chunks we read
// equal the packets ffmpeg demuxes (size and MD5, in any reading order), keyframe flags
// equal ffprobe's, audio bytes equal ffmpeg's stream copy; raw RGB frames equal ffmpeg's
// decode bit for bit. idx1 made absolute or removed must not change anything.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "avi/avi_builder.h"
#include "avi/avi_test_util.h"
#include "input/avi_file.h"
#include "sdk/zenfir_bitmap.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

namespace fs = std::filesystem;

// Generates small AVI files with ffmpeg, one per codec row, and checks that AviFile finds the same
// data in them as ffmpeg and ffprobe do. Files are created on first use in a shared folder; the
// fixture then loads the bytes, and tests either open those bytes, perhaps with an edited index,
// or open the path. The reference comes from the untouched file on disk, so an edit to the index
// must leave frames and audio the same. A derived fixture runs the pixel comparison on the raw RGB
// rows alone.
struct FfmpegFixture {
  const char* name;
  std::vector<std::string> args;  // encoder arguments after the inputs
  bool audio;
  // Used both as the size of the generated picture and as the size the raw RGB test expects, so a
  // scale filter in args has to give the same numbers.
  int width = 320, height = 240;
};

// The first two are raw RGB.
const FfmpegFixture kFixtures[] = {
    {"raw_bgr24", {"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"}, true, 320, 240},
    {"raw_odd_size", {"-vf", "scale=35:19", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"}, true, 35, 19},
    {"yuy2", {"-c:v", "rawvideo", "-pix_fmt", "yuyv422", "-an"}, false},
    {"mjpeg", {"-c:v", "mjpeg", "-q:v", "5", "-c:a", "pcm_s16le"}, true},
    {"mpeg4_bframes_mp3", {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-c:a", "libmp3lame", "-b:a", "96k"}, true},
    {"h264_pcm", {"-c:v", "libx264", "-bf", "2", "-g", "15", "-preset", "veryfast", "-c:a", "pcm_s16le"}, true},
    {"h264_mp3", {"-c:v", "libx264", "-bf", "3", "-g", "10", "-preset", "veryfast", "-c:a", "libmp3lame"}, true},
};

// googletest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const FfmpegFixture& f, std::ostream* os) { *os << f.name; }

fs::path fixture_folder() {
  const char* home = std::getenv("ZENFIR_HOME");
  fs::path folder = fs::path(home ? home : "/tmp") / "avi-fixtures";
  fs::create_directories(folder);
  return folder;
}

// Made once and shared by the test processes; written under a temporary name and renamed
// so that a process running in parallel never sees half a file.
std::string fixture_path(const FfmpegFixture& f) {
  const fs::path path = fixture_folder() / (std::string(f.name) + ".avi");
  // An existing file is reused without looking at its arguments. After changing args or size of a
  // row, delete the old file or give the row a new name, or the tests keep running on the old
  // content.
  if (fs::exists(path)) return path.string();
  // The process id keeps parallel writers apart, and the final .avi lets ffmpeg choose the
  // container. The temporary file lies in the same folder as the target, so the rename stays
  // within one file system and replaces the name in one step.
  const fs::path temp = path.string() + ".tmp" + std::to_string(::getpid()) + ".avi";
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
                                       ":rate=25:duration=2"};
  if (f.audio) {
    // This second input must come before the encoder arguments, which ffmpeg would otherwise take
    // as options for reading it.
    for (const char* a : {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"}) argv.push_back(a);
    for (const char* a : {"-ac", "2"}) argv.push_back(a);
  }
  argv.insert(argv.end(), f.args.begin(), f.args.end());
  argv.push_back(temp.string());
  const ToolResult made = run_tool(argv);
  if (made.exit_code != 0) {
    ADD_FAILURE() << "ffmpeg failed for " << f.name << ": " << made.err;
    // ADD_FAILURE does not leave the function. The empty path tells SetUp to stop before anything
    // is read.
    return {};
  }
  fs::rename(temp, path);
  return path.string();
}

std::string md5_hex(const std::string& data) {
  std::uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : digest) {
    // High half first, so byte 0xA7 becomes "a7". The digits are lower case because the result is
    // compared as text with the hashes ffmpeg prints.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

struct Packet {
  std::size_t size = 0;
  std::string md5;
};

// The video packets as ffmpeg demuxes them, from `-c copy -f framemd5`.
std::vector<Packet> ffmpeg_packets(const std::string& path) {
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
  // An ASSERT cannot be used in a function that returns a value. If ffmpeg fails, the test goes
  // on, and the callers' comparison of the frame count limits what follows.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Packet> packets;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // The lines that start with '#' are the framemd5 header, not packets.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    // ffmpeg pads the columns with spaces, which have to go before the hash can be compared as
    // text.
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell.substr(cell.find_first_not_of(' ')));
    if (fields.size() < 6) continue;
    // The columns are stream, dts, pts, duration, size and hash, so the size is field 4 and the
    // MD5 is field 5.
    packets.push_back({std::stoul(fields[4]), fields[5]});
  }
  return packets;
}

std::vector<bool> ffprobe_keyframes(const std::string& path) {
  const ToolResult r = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                 "-of", "csv=p=0", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<bool> keys;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // ffprobe prints the flags as a group that starts with K for a keyframe: "K__" gives true,
    // "___" gives false.
    if (!line.empty()) keys.push_back(line[0] == 'K');
  }
  return keys;
}

std::string ffmpeg_audio_bytes(const std::string& path) {
  // The data muxer writes the packet payloads one after another without a container, which makes
  // them comparable to the bytes read from the AVI chunks.
  const ToolResult r = run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "data", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

class AviFromFfmpeg : public ::testing::TestWithParam<FfmpegFixture> {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a valid path
  // and non-empty bytes.
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    path_ = fixture_path(GetParam());
    ASSERT_FALSE(path_.empty());
    bytes_ = read_file(path_);
    ASSERT_FALSE(bytes_.empty());
  }

  // The chunks, keyframes and audio of a file (given as bytes, possibly edited) equal
  // what ffmpeg demuxes from the original.
  void expect_same_as_ffmpeg(const std::string& bytes, AviIndexSource expected_source) {
    std::string error;
    // The file reads from `bytes` in place, so the string has to outlive it; here the caller owns
    // it.
    const auto file = open_bytes(bytes, &error);
    ASSERT_TRUE(file) << error;
    // Without this check an edit that had no effect would pass unnoticed, since the data would be
    // the same through any index.
    EXPECT_EQ(file->index_source(), expected_source);
    const std::vector<Packet> packets = ffmpeg_packets(path_);
    // The counts must agree first, because the loop uses the packet number as the frame number.
    ASSERT_EQ(file->frame_count(), static_cast<std::int64_t>(packets.size()));
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const std::string chunk = read_frame(*file, static_cast<std::int64_t>(i));
      ASSERT_EQ(chunk.size(), packets[i].size) << "frame " << i;
      EXPECT_EQ(md5_hex(chunk), packets[i].md5) << "frame " << i;
    }
    if (expected_source != AviIndexSource::movi_scan) {
      // Without an index the chunk names decide, and ffmpeg names every compressed chunk "dc".
      const std::vector<bool> keys = ffprobe_keyframes(path_);
      ASSERT_EQ(keys.size(), packets.size());
      for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(file->is_keyframe(static_cast<std::int64_t>(i)), keys[i]) << i;
    }
    EXPECT_EQ(file->has_audio(), GetParam().audio);
    if (GetParam().audio) {
      const std::string audio = ffmpeg_audio_bytes(path_);
      ASSERT_FALSE(audio.empty());
      // The audio length is counted in blocks, so it is multiplied by the block size before it is
      // compared with a byte count.
      EXPECT_EQ(file->audio_length() * file->audio_block(), static_cast<std::int64_t>(audio.size()));
      // Uneven read sizes make reads start and end inside chunks. EXPECT_TRUE with == keeps a
      // failure from printing the whole audio.
      EXPECT_TRUE(read_all_audio(*file, {1153, 1, 4096}) == audio);
    }
  }

  std::string path_;
  std::string bytes_;
};

TEST_P(AviFromFfmpeg, ChunksKeyframesAndAudioEqualFfmpegsDemuxing) {
  expect_same_as_ffmpeg(bytes_, AviIndexSource::idx1_relative);
}

TEST_P(AviFromFfmpeg, AbsoluteIdx1OffsetsGiveTheSameData) {
  std::string edited = bytes_;
  ASSERT_TRUE(make_idx1_absolute(edited));
  expect_same_as_ffmpeg(edited, AviIndexSource::idx1_absolute);
}

TEST_P(AviFromFfmpeg, WithoutIdx1TheScanFindsTheSameChunks) {
  std::string edited = bytes_;
  // Both names have four characters, so nothing moves in the file: the index becomes a chunk that
  // readers skip, and the chunks have to be found by walking movi.
  ASSERT_TRUE(rename_top_chunk(edited, "idx1", "JUNK"));
  expect_same_as_ffmpeg(edited, AviIndexSource::movi_scan);
}

TEST_P(AviFromFfmpeg, RandomAccessOrderReturnsTheSameChunks) {
  // Opened by path here, while the tests above open bytes in memory, so reading from disk is
  // covered too.
  const auto file = AviFile::open(path_, nullptr);
  ASSERT_TRUE(file);
  const std::vector<Packet> packets = ffmpeg_packets(path_);
  ASSERT_EQ(file->frame_count(), static_cast<std::int64_t>(packets.size()));
  const auto n = static_cast<std::int64_t>(packets.size());
  std::vector<std::int64_t> order;
  // With n = 50 this gives 49, 42, 35 and so on down to 0.
  for (std::int64_t k = n - 1; k >= 0; k -= 7) order.push_back(k);  // backwards by 7
  // Gives the pairs 0, 7, then 7, 14, then 14, 21, so forward jumps and repeated reads mix. The
  // result for a frame must not depend on which frame was read before it.
  for (std::int64_t k = 7; k < n; k += 7) {                          // k after k - 7
    order.push_back(k - 7);
    order.push_back(k);
  }
  order.push_back(n / 2);
  order.push_back(n / 2);  // the same frame twice
  for (const std::int64_t k : order) {
    EXPECT_EQ(md5_hex(read_frame(*file, k)), packets[static_cast<std::size_t>(k)].md5) << "frame " << k;
  }
}

// A suite of its own, because the pixel test makes sense for raw RGB alone. Tests of the base
// fixture do not run again for this one.
class AviRawFromFfmpeg : public AviFromFfmpeg {};

TEST_P(AviRawFromFfmpeg, RawRgbFramesEqualFfmpegsDecodeBitForBit) {
  const FfmpegFixture& f = GetParam();
  const auto file = AviFile::open(path_, nullptr);
  ASSERT_TRUE(file);
  BITMAPINFOHEADER bih;
  // Copied instead of cast, as the format bytes need not be aligned for the struct. Any bytes
  // after the header are left out.
  std::memcpy(&bih, file->video_format().data(), sizeof bih);
  EXPECT_EQ(bih.biWidth, f.width);
  EXPECT_EQ(std::abs(bih.biHeight), f.height);
  // Passthrough stops ffmpeg from duplicating or dropping pictures to hold a constant rate, so
  // picture i of its output belongs to chunk i.
  const ToolResult decoded = run_tool(
      {"ffmpeg", "-v", "error", "-i", path_, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  const std::size_t row = static_cast<std::size_t>(f.width) * 3;
  // Stored rows are padded to a multiple of 4 bytes: 35 pixels take 105 bytes and are stored as
  // 108, while 320 pixels take 960 and need no padding.
  const std::size_t stride = (row + 3) / 4 * 4;
  const std::size_t frame_bytes = row * static_cast<std::size_t>(f.height);
  // The substr offsets below count on exactly this many bytes of tightly packed rows.
  ASSERT_EQ(decoded.out.size(), frame_bytes * static_cast<std::size_t>(file->frame_count()));
  for (std::int64_t i = 0; i < file->frame_count(); ++i) {
    const std::string chunk = read_frame(*file, i);
    ASSERT_EQ(chunk.size(), stride * static_cast<std::size_t>(f.height));
    // Rows are bottom-up for a positive height, top-down for a negative one; ffmpeg's
    // output is top-down without row padding.
    for (int y = 0; y < f.height; ++y) {
      // With height 19 and bottom-up storage, the top row y = 0 is stored row 18.
      const int stored_row = bih.biHeight > 0 ? f.height - 1 - y : y;
      const std::string stored = chunk.substr(static_cast<std::size_t>(stored_row) * stride, row);
      const std::string expected =
          decoded.out.substr(static_cast<std::size_t>(i) * frame_bytes + static_cast<std::size_t>(y) * row, row);
      // Comparing hashes keeps a failure message to one short line instead of a row of binary
      // data.
      ASSERT_EQ(md5_hex(stored), md5_hex(expected)) << "frame " << i << " row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviFromFfmpeg, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });
// Takes the first two rows of kFixtures by position. A new raw RGB row belongs next to them, with
// this count raised.
INSTANTIATE_TEST_SUITE_P(Raw, AviRawFromFfmpeg, ::testing::ValuesIn(std::span(kFixtures).first(2)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenfir::test
