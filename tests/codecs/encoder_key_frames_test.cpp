// Key frames and encoder delay: the interval is honoured in the stored file, a restart
// (how the writer forces a key frame) starts with a key frame, and an encoder that looks
// ahead still gives exactly one frame out per frame in, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/codec_test_util.h"
#include "output/codec_table.h"
#include "output/video_encoder_lavc.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::kTestHeight;
using test::kTestWidth;

class EncoderKeyFrames : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    table_ = new CodecTable;
    table_->enumerate(nullptr, probe_lavc_encoder);
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  }

  static std::vector<std::vector<std::byte>> frames(int count, int first = 0) {
    std::vector<std::vector<std::byte>> out;
    for (int t = first; t < first + count; ++t)
      out.push_back(test::picture_to_dib(test::make_picture(kTestWidth, kTestHeight, t), kTestWidth, kTestHeight));
    return out;
  }
  static std::vector<int> key_indexes(const std::vector<bool>& flags) {
    std::vector<int> keys;
    for (std::size_t i = 0; i < flags.size(); ++i)
      if (flags[i]) keys.push_back(static_cast<int>(i));
    return keys;
  }
  static std::vector<bool> flags_of(const std::vector<test::EncodedFrame>& frames) {
    std::vector<bool> flags;
    for (const auto& f : frames) flags.push_back(f.key);
    return flags;
  }

  static CodecTable* table_;
};
CodecTable* EncoderKeyFrames::table_ = nullptr;

TEST_F(EncoderKeyFrames, IntervalGivesKeyFramesAtMultiplesInTheStoredFile) {
  struct Case {
    const char* fourcc;
    int interval;
    int frames;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"H264", 5, 12, {0, 5, 10}}, {"H264", 1, 4, {0, 1, 2, 3}}, {"H264", 0, 30, {0}},
      {"FMP4", 4, 10, {0, 4, 8}},  {"XVID", 0, 20, {0}},          {"FFV1", 3, 10, {0, 3, 6, 9}},
      {"FFV1", 0, 8, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " interval " + std::to_string(c.interval));
    VideoCompressorImage record{};
    ASSERT_TRUE(table_->select(record, fourcc_from_text(c.fourcc)));
    record.keyframe = c.interval;
    auto encoder = lavc_encoder_factory(*table_)(record);
    ASSERT_NE(encoder, nullptr);
    const auto input = frames(c.frames);
    const auto run = test::run_encoder(*encoder, test::rgb_header(kTestWidth, kTestHeight), input, record);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.frames.size(), input.size());
    EXPECT_EQ(key_indexes(flags_of(run.frames)), c.keys);

    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(test::write_test_avi(dir.path() / "k.avi", record, 30, 1, run.frames, &error)) << error;
    EXPECT_EQ(key_indexes(test::probe_key_flags(dir.path() / "k.avi")), c.keys);
    EXPECT_FALSE(test::decode_all(dir.path() / "k.avi", "bgr24", &error).empty()) << error;
  }
}

// The writer forces a key frame by ending the encoder (after draining it) and starting it
// again; the frames on both sides keep their places and the stream stays decodable.
TEST_F(EncoderKeyFrames, RestartMakesTheNextFrameAKeyFrame) {
  for (const char* code : {"H264", "FMP4", "FFV1"}) {
    SCOPED_TRACE(code);
    VideoCompressorImage record{};
    ASSERT_TRUE(table_->select(record, fourcc_from_text(code)));
    record.keyframe = 0;
    auto encoder = lavc_encoder_factory(*table_)(record);
    const auto header = test::rgb_header(kTestWidth, kTestHeight);
    auto first = test::run_encoder(*encoder, header, frames(7), record);
    const auto second = test::run_encoder(*encoder, header, frames(6, 7), record);
    ASSERT_TRUE(first.ok && second.ok);
    first.frames.insert(first.frames.end(), second.frames.begin(), second.frames.end());
    ASSERT_EQ(first.frames.size(), 13u);
    EXPECT_EQ(key_indexes(flags_of(first.frames)), (std::vector<int>{0, 7}));

    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(test::write_test_avi(dir.path() / "r.avi", record, 30, 1, first.frames, &error)) << error;
    const auto decoded = test::decode_all(dir.path() / "r.avi", "bgr24", &error);
    EXPECT_EQ(decoded.size(), std::size_t{13} * kTestWidth * kTestHeight * 3) << error;
  }
}

// x264 looks ahead by many frames: encode() gives nothing at first (the frames are held,
// not dropped), flush() hands out the rest, and each frame decodes close to its own
// picture, which a shifted or reordered output would not.
TEST_F(EncoderKeyFrames, LookAheadDelayNeverLosesOrShiftsFrames) {
  VideoCompressorImage record{};
  ASSERT_TRUE(table_->select(record, fourcc_from_text("H264")));
  auto encoder = lavc_encoder_factory(*table_)(record);
  constexpr int kFrames = 60;
  const auto input = frames(kFrames);
  const auto run = test::run_encoder(*encoder, test::rgb_header(kTestWidth, kTestHeight), input, record);
  ASSERT_TRUE(run.ok);
  EXPECT_GT(run.most_held, 0u) << "the encoder should have a delay for this test to mean anything";
  EXPECT_EQ(run.empty_during_encode, run.most_held);
  ASSERT_EQ(run.frames.size(), static_cast<std::size_t>(kFrames));

  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(test::write_test_avi(dir.path() / "d.avi", record, 30000, 1001, run.frames, &error)) << error;
  const auto decoded = test::decode_all(dir.path() / "d.avi", "bgr24", &error);
  const std::size_t size = std::size_t{kTestWidth} * kTestHeight * 3;
  ASSERT_EQ(decoded.size(), size * kFrames) << error;
  for (int t = 0; t < kFrames; ++t) {
    const auto picture = test::make_picture(kTestWidth, kTestHeight, t);
    EXPECT_GT(test::psnr({decoded.data() + t * size, size}, picture), 30.0) << "frame " << t;
  }
}

TEST_F(EncoderKeyFrames, DataRateSteersTheStreamSize) {
  std::size_t sizes[2] = {};
  const int rates[2] = {20, 400};  // KB per second
  for (int i = 0; i < 2; ++i) {
    VideoCompressorImage record{};
    ASSERT_TRUE(table_->select(record, fourcc_from_text("H264")));
    record.datarate = rates[i];
    auto encoder = lavc_encoder_factory(*table_)(record);
    const auto run = test::run_encoder(*encoder, test::rgb_header(kTestWidth, kTestHeight), frames(30), record);
    ASSERT_TRUE(run.ok);
    for (const auto& f : run.frames) sizes[i] += f.data.size();
  }
  // One second of frames: the low rate stays near its budget, the high one spends more.
  EXPECT_LT(sizes[0], std::size_t{20} * 1024 * 2);
  EXPECT_GT(sizes[1], sizes[0] * 3);
}

}  // namespace
}  // namespace zenfir
