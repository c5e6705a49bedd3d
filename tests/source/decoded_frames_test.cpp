// Frames of real AVI files, made by the ffmpeg tool at test time, read through the AVI
// reader and the source reader in several orders, compared with ffmpeg's own decode of
// the same file (per-frame MD5 of the pictures in display order).

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

extern "C" {
#include <libavutil/md5.h>
}

#include "input/avi_reader.h"
#include "input/reader_table.h"
#include "input/source_reader.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::run_tool;

struct Fixture {
  const char* name;
  std::vector<std::string> codec_args;
  bool yuy2;            // delivered as YUY2 unchanged
  bool expect_decoder;  // frames pass through the decoder
};

const Fixture kFixtures[] = {
    {"raw_bgr24", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, false, false},
    {"raw_yuyv", {"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}, true, false},
    {"mjpeg", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"}, false, true},
    {"mpeg4_bframes", {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "4"}, false, true},
    {"h264_bframes", {"-c:v", "libx264", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-preset", "fast"}, false, true},
    {"ffv1_odd_size", {"-c:v", "ffv1", "-vf", "scale=318:237"}, false, true},
};

std::string md5_hex(const uint8_t* data, std::size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, size);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

class DecodedFrames : public ::testing::TestWithParam<Fixture> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    ReaderTableConfig config;
    config.builtins = {&avi_file_reader()};
    config.use_cache = false;
    table_ = new ReaderTable;
    table_->startup(std::move(config));
  }
  static void TearDownTestSuite() {
    table_->shutdown();
    delete table_;
    delete dir_;
  }

  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
    const Fixture& f = GetParam();
    path_ = dir_->file(std::string(f.name) + ".avi");
    std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=320x240:rate=25:duration=2.4"};
    make.insert(make.end(), f.codec_args.begin(), f.codec_args.end());
    make.push_back(path_);
    const auto made = run_tool(make);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto reference = run_tool({"ffmpeg", "-v", "error", "-i", path_, "-f", "framemd5", "-fps_mode",
                                     "passthrough", "-pix_fmt", f.yuy2 ? "yuyv422" : "bgr24", "-"});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    std::istringstream lines(reference.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      expected_.push_back(line.substr(line.rfind(',') + 1));
      expected_.back().erase(0, expected_.back().find_first_not_of(' '));
    }
    ASSERT_GT(expected_.size(), 50u);
  }

  // MD5 of the frame as ffmpeg lays it out: top-down rows without padding.
  std::string frame_md5(SourceReaderHandle& reader, int32_t frame) {
    const std::byte* data = source_get_frame(reader, frame);
    if (!data) return "none";
    const BITMAPINFOHEADER& bitmap = reader.image().bitmap;
    const std::size_t row = static_cast<std::size_t>(bitmap.biWidth) * bitmap.biBitCount / 8;
    const std::size_t stride = (row + 3) / 4 * 4;
    const auto height = static_cast<std::size_t>(bitmap.biHeight);
    std::vector<uint8_t> top_down(row * height);
    const bool bottom_up = bitmap.biCompression == ZF_BI_RGB;
    for (std::size_t y = 0; y < height; ++y)
      std::memcpy(top_down.data() + y * row, data + (bottom_up ? height - 1 - y : y) * stride, row);
    return md5_hex(top_down.data(), top_down.size());
  }

  void expect_order(const std::vector<int32_t>& order, const char* what) {
    OwnedSourceReader reader(table_);
    ASSERT_EQ(source_open(*reader, path_, 0), 1);
    ASSERT_EQ(reader->image().frame_count, static_cast<int32_t>(expected_.size()));
    EXPECT_EQ(bool(reader->image().state & kReaderDecoder), GetParam().expect_decoder);
    int mismatches = 0;
    for (int32_t k : order) {
      if (frame_md5(*reader, k) != expected_[static_cast<std::size_t>(k)] && ++mismatches <= 3)
        ADD_FAILURE() << what << ": frame " << k << " differs";
    }
    EXPECT_EQ(mismatches, 0) << what;
  }

  static test::TempDir* dir_;
  static ReaderTable* table_;
  std::string path_;
  std::vector<std::string> expected_;
};

test::TempDir* DecodedFrames::dir_ = nullptr;
ReaderTable* DecodedFrames::table_ = nullptr;

TEST_P(DecodedFrames, SequentialReadingMatchesTheReferenceDecode) {
  std::vector<int32_t> order(expected_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  expect_order(order, "in order");
}

TEST_P(DecodedFrames, RandomAccessMatchesTheReferenceDecode) {
  const auto n = static_cast<int32_t>(expected_.size());
  std::vector<int32_t> backwards;
  for (int32_t k = n - 1; k >= 0; k -= 7) backwards.push_back(k);
  expect_order(backwards, "every 7th backwards");

  std::vector<int32_t> forward_after_back;  // k after k − 7
  for (int32_t k = 7; k < n; k += 5) {
    forward_after_back.push_back(k - 7);
    forward_after_back.push_back(k);
  }
  expect_order(forward_after_back, "k after k-7");

  expect_order({30, 30, 31, 29, 11, 12, 13, 10, 0, n - 1, n - 2, 1}, "mixed jumps");

  // Runs long enough to decode ahead, broken by jumps back into and past what was decoded.
  std::vector<int32_t> runs;
  for (int32_t k = 0; k < 20; ++k) runs.push_back(k);
  for (int32_t k = 8; k < 30; ++k) runs.push_back(k);
  for (int32_t k : {32, 33, 36, 37, 38, 50, 51, 52, 53, 2, 3, 4}) runs.push_back(k);
  expect_order(runs, "runs and jumps while decoding ahead");
  for (int32_t k : {11, 12, 13, 25, n - 1}) expect_order({k}, "right after open");
}

INSTANTIATE_TEST_SUITE_P(Files, DecodedFrames, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenfir

namespace zenfir {
namespace {

// A gap in the timestamps makes the AVI muxer store an empty chunk: that frame shows the
// picture before it, and the frames after it decode as usual.
TEST(DroppedFrames, AnEmptyChunkKeepsThePreviousPicture) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  test::TempDir dir;
  const std::string path = dir.file("dropped.avi");
  const auto made = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=160x120:rate=25:duration=1", "-vf", "select='not(eq(n\\,5))'",
                              "-fps_mode", "passthrough", "-c:v", "mjpeg", path});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ReaderTableConfig config;
  config.builtins = {&avi_file_reader()};
  config.use_cache = false;
  ReaderTable table;
  table.startup(std::move(config));
  {
    OwnedSourceReader reader(&table);
    ASSERT_EQ(source_open(*reader, path, 0), 1);
    ASSERT_EQ(reader->image().frame_count, 25);
    const std::size_t bytes = reader->frame_bytes();
    auto frame = [&](int32_t k) {
      const std::byte* data = source_get_frame(*reader, k);
      return std::vector<std::byte>(data, data + bytes);
    };
    const auto fourth = frame(4);
    const auto fifth = frame(5);
    const auto sixth = frame(6);
    EXPECT_EQ(fifth, fourth);
    EXPECT_NE(sixth, fourth);
    // The same when the empty chunk is reached by a jump.
    EXPECT_EQ(frame(20), frame(20));
    EXPECT_EQ(frame(5), fourth);
  }
  table.shutdown();
}

// "Decompress as YUY2" asks the codec for YUY2 pictures. A codec whose pictures are RGB does
// not offer them, so its frames come as RGB, bit for bit as stored; YUV codecs decode to
// YUY2; and with only YUY2 allowed, YUY2 it is.
TEST(DecodedFormats, TheYuy2OptionLeavesRgbCodecsRgb) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  test::TempDir dir;
  ReaderTableConfig config;
  config.builtins = {&avi_file_reader()};
  config.use_cache = false;
  ReaderTable table;
  table.startup(std::move(config));
  set_decompress_yuy2_query([](uint32_t) { return true; });
  const std::string small = "testsrc=size=64x48:rate=25:duration=0.4";
  // Noise that FFV1 cannot shrink: a first frame larger than the smallest packet buffer.
  const std::string noisy = "nullsrc=size=1280x720:rate=25:duration=0.12,geq=random(1)*255:128:random(2)*255";
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> codec;
    uint32_t open_flags;
    bool yuy2;
  } kCases[] = {
      {"huffyuv_rgb", small, {"-c:v", "huffyuv", "-pix_fmt", "rgb24"}, 0, false},
      {"utvideo_rgb", small, {"-c:v", "utvideo", "-pix_fmt", "gbrp"}, 0, false},
      // FFV1 says its pixel format only in its first frame.
      {"ffv1_rgb", small, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, 0, false},
      {"ffv1_rgb_large_frames", noisy, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, 0, false},
      {"mjpeg", small, {"-c:v", "mjpeg", "-q:v", "3"}, 0, true},
      {"huffyuv_rgb_yuy2_only", small, {"-c:v", "huffyuv", "-pix_fmt", "rgb24"}, kOpenYuy2Only, true},
  };
  for (const auto& c : kCases) {
    const std::string path = dir.file(std::string(c.name) + ".avi");
    std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", c.source};
    make.insert(make.end(), c.codec.begin(), c.codec.end());
    make.push_back(path);
    ASSERT_EQ(run_tool(make).exit_code, 0) << c.name;
    OwnedSourceReader reader(&table);
    ASSERT_EQ(source_open(*reader, path, c.open_flags), 1) << c.name;
    const BITMAPINFOHEADER& bitmap = reader->image().bitmap;
    EXPECT_EQ(bitmap.biCompression == ZF_BI_RGB, !c.yuy2) << c.name;
    if (!c.yuy2) {
      EXPECT_EQ(bitmap.biBitCount, 24) << c.name;
      const auto reference = run_tool({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-vf", "vflip", "-"});
      ASSERT_EQ(reference.exit_code, 0);
      const std::size_t frame = static_cast<std::size_t>(bitmap.biWidth) * bitmap.biHeight * 3;
      ASSERT_GE(reference.out.size(), frame);
      const std::byte* data = source_get_frame(*reader, 0);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::memcmp(data, reference.out.data(), frame), 0) << c.name << ": the first frame is not as stored";
    }
  }
  set_decompress_yuy2_query(nullptr);
  table.shutdown();
}

}  // namespace
}  // namespace zenfir
