// Every container the catch-all reader is meant for, compared frame by frame with the
// ffmpeg tool's own decode of the same file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/lavf_reader.h"
#include "lavf_test_support.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

struct Container {
  const char* name;  // also the fixture's file name
  std::vector<std::string> args;
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.name; }

const std::vector<Container>& containers() {
  static const std::vector<Container> list = {
      {"h264_bframes.mp4",
       with(lavfi_source("320x240", "25", "2.4", true),
            {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"})},
      {"mpeg4_bframes.mp4",
       with(lavfi_source("320x240", "25", "2", false), {"-c:v", "mpeg4", "-bf", "2", "-g", "10", "-q:v", "4"})},
      {"h264_ntsc.mkv",
       with(lavfi_source("320x240", "30000/1001", "2.5", true),
            {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "flac"})},
      {"mjpeg_odd.mov", with(lavfi_source("318x238", "24", "2", true), {"-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le"})},
      {"vp9_opus.webm",
       with(lavfi_source("320x240", "25", "2", true),
            {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g", "15", "-c:a",
             "libopus"})},
      {"mpeg2_mp2.ts",
       with(lavfi_source("320x240", "25", "2.4", true), {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4", "-c:a",
                                                   "mp2", "-f", "mpegts"})},
      {"mpeg2_ps.mpg",
       with(lavfi_source("320x240", "25", "2", true),
            {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4", "-c:a", "mp2", "-f", "vob"})},
      {"flv1.flv", with(lavfi_source("320x240", "25", "2", false), {"-c:v", "flv1", "-g", "12", "-q:v", "4"})},
      // AVI hands the palette to the first packet it reads only, which the scan at opening
      // consumes; every decoder start must still see it.
      {"pal8_raw.avi",
       with(lavfi_source("160x120", "25", "2", true), {"-c:v", "rawvideo", "-pix_fmt", "pal8", "-c:a", "pcm_s16le"})},
      {"h264_single_gop.mkv",
       with(lavfi_source("320x240", "25", "2", false), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"})},
  };
  return list;
}

class LavfContainer : public ::testing::TestWithParam<Container> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    path_ = make_media(GetParam().name, GetParam().args);
    ASSERT_FALSE(path_.empty()) << "fixture could not be made";
    hashes_ = reference_frame_hashes(path_);
    ASSERT_FALSE(hashes_.empty());
  }

  // Reads the frames in the given order and compares each with the tool's decode.
  void expect_frames(ReaderFile& file, const std::vector<int>& order, const char* what) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      const int k = order[i];
      ASSERT_LT(static_cast<std::size_t>(k), hashes_.size());
      EXPECT_EQ(file.frame_hash(k), hashes_[k]) << what << ": frame " << k << " (read #" << i << ")";
    }
  }

  std::string path_;
  std::vector<std::string> hashes_;
};

TEST_P(LavfContainer, FrameCountAndEveryFrameInOrder) {
  ReaderFile file(path_);
  ASSERT_TRUE(file.is_open());
  const INPUT_FILE_INFO& info = file.info();
  EXPECT_TRUE(info.stream_flags & INPUT_INFO_VIDEO);
  EXPECT_TRUE(info.stream_flags & INPUT_INFO_DECODES_RGB24);
  EXPECT_EQ(info.frame_count, reference_frame_count(path_));
  EXPECT_EQ(static_cast<std::size_t>(info.frame_count), hashes_.size());
  std::vector<int> order(hashes_.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  expect_frames(file, order, "in order");
}

TEST_P(LavfContainer, RandomAccessGivesTheSameFrames) {
  ReaderFile file(path_);
  ASSERT_TRUE(file.is_open());
  const int n = static_cast<int>(hashes_.size());
  // Backwards in steps of 7 (each read seeks), then forward jumps of 7, the same frame
  // twice, one step back, the last frame and the first.
  std::vector<int> order;
  for (int k = n - 1; k >= 0; k -= 7) order.push_back(k);
  for (int k = 7; k < n; k += 7) {
    order.push_back(k);
    order.push_back(k - 7);
  }
  for (int k : {n / 2, n / 2, n / 2 - 1, n / 2 + 1, n - 1, 0, 1, n - 2, 3, 3})
    if (k >= 0 && k < n) order.push_back(k);
  expect_frames(file, order, "random access");
}

// Pictures stored turned (a display matrix, as phones record) come upright, as the ffmpeg
// tool shows them: the size is the turned one and every frame equals its decode, in order
// and after seeks.
TEST(LavfRotation, TurnedPicturesComeUpright) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  const std::string stored = make_media(
      "turn_source.mp4", with(lavfi_source("160x96", "25", "1", false),
                              {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "8", "-pix_fmt", "yuv420p"}));
  ASSERT_FALSE(stored.empty());
  for (const int rotate : {90, 180, 270}) {
    const std::string path = make_media("turned_" + std::to_string(rotate) + ".mp4",
                                        {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(rotate)});
    ASSERT_FALSE(path.empty());
    const std::vector<std::string> hashes = reference_frame_hashes(path);
    ASSERT_FALSE(hashes.empty());
    ReaderFile file(path);
    ASSERT_TRUE(file.is_open());
    const bool quarter = rotate != 180;
    EXPECT_EQ(file.width(), quarter ? 96 : 160) << rotate;
    EXPECT_EQ(file.height(), quarter ? 160 : 96) << rotate;
    ASSERT_EQ(static_cast<std::size_t>(file.info().frame_count), hashes.size());
    const int n = static_cast<int>(hashes.size());
    std::vector<int> order;
    for (int k = 0; k < n; ++k) order.push_back(k);
    for (int k : {n - 1, 3, n / 2, 0}) order.push_back(k);
    for (int k : order) EXPECT_EQ(file.frame_hash(k), hashes[static_cast<std::size_t>(k)]) << rotate << ": frame " << k;
    // The stored packets do not match the upright format: no copy without recompression.
    EXPECT_TRUE(file.packet(0).empty()) << rotate;
  }
  ReaderFile as_stored(stored);
  ASSERT_TRUE(as_stored.is_open());
  EXPECT_EQ(as_stored.width(), 160);
  EXPECT_FALSE(as_stored.packet(0).empty());
}

// A transport stream cut from a longer one (as a TV recording begins) starts with an open
// group whose first pictures refer to pictures before the cut: decoders give none for them,
// and the frames are exactly those the ffmpeg tool decodes.
TEST(LavfOpenGroup, ACutStreamHasTheFramesItDecodes) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  const struct {
    const char* name;
    std::vector<std::string> codec;
  } kCodecs[] = {
      {"open_gop_mpeg2", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-flags", "-cgop", "-q:v", "4"}},
      {"open_gop_h264",
       {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-x264-params", "open-gop=1", "-pix_fmt",
        "yuv420p"}},
  };
  for (const auto& c : kCodecs) {
    std::vector<std::string> args = lavfi_source("160x96", "25", "3", false);
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    const std::string whole = make_media(std::string(c.name) + "_whole.ts", with(args, {"-f", "mpegts"}));
    ASSERT_FALSE(whole.empty()) << c.name;
    const std::string cut =
        make_media(std::string(c.name) + "_cut.ts", {"-ss", "1.3", "-i", whole, "-c", "copy", "-f", "mpegts"});
    ASSERT_FALSE(cut.empty()) << c.name;
    const std::vector<std::string> hashes = reference_frame_hashes(cut);
    ASSERT_FALSE(hashes.empty()) << c.name;
    ReaderFile file(cut);
    ASSERT_TRUE(file.is_open()) << c.name;
    ASSERT_EQ(static_cast<std::size_t>(file.info().frame_count), hashes.size()) << c.name;
    const int n = static_cast<int>(hashes.size());
    std::vector<int> order;
    for (int k = 0; k < n; ++k) order.push_back(k);
    for (int k : {n - 1, 0, n / 2, 1}) order.push_back(k);
    for (int k : order) EXPECT_EQ(file.frame_hash(k), hashes[static_cast<std::size_t>(k)]) << c.name << ": frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LavfContainer, ::testing::ValuesIn(containers()),
                         [](const ::testing::TestParamInfo<Container>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace zenfir::test
