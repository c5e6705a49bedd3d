// The output configuration file: its layout, a round trip through a file, run-time words
// written as zero and ignored on read, and files that are foreign, short or damaged.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "edit/audio_converter_image.h"
#include "edit/session_image.h"
#include "output/codec_fourcc.h"
#include "output/output_config_file.h"
#include "edit/video_compressor_image.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Checks the output configuration file as raw bytes and through its reader and writer. The file is
// a 36-byte header followed by the video, audio and plug-in records, which start at offsets 36,
// 24740 and 33288. One session is filled and turned into bytes, and the bytes, intact or altered,
// are loaded into a second session that was filled with a marker value beforehand. Offsets are
// written out as numbers, so a change in a record's layout makes a test fail.
uint32_t word_at(const std::vector<std::byte>& b, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class OutputConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<EditSessionImage>();
    loaded_ = std::make_unique<EditSessionImage>();
    std::memset(session_.get(), 0, sizeof *session_);
    // A value other than zero, so that bytes the reader clears can be told from bytes it leaves
    // alone.
    std::memset(loaded_.get(), 0xAB, sizeof *loaded_);
  }

  // A view onto the session's byte storage, so writes through it change the session directly.
  VideoCompressorImage& video() { return *reinterpret_cast<VideoCompressorImage*>(session_->video_compression); }
  static const VideoCompressorImage& video_of(const EditSessionImage& s) {
    return *reinterpret_cast<const VideoCompressorImage*>(s.video_compression);
  }

  // A session whose three records hold settings and, in the video record, run-time words.
  void fill_settings() {
    VideoCompressorImage& v = video();
    v.flags = 0x8;
    v.fourcc = fourcc_from_text("H264");
    v.quality = 7500;
    v.keyframe = 30;
    v.datarate = 1000;
    v.handle = 0x1234;
    v.frame_number = 77;
    v.input.biWidth = 640;
    v.keyframe_countdown = 5;
    v.budget_per_frame = 9;
    v.budget = 8;
    v.output_buffer = 0xDEAD;
    v.previous_buffer = 0xBEEF;
    v.output_format_size = 44;
    v.output_format[0] = 44;
    v.state_size = 3;
    v.state[0] = 'Z';
    AudioConverterImage a{};
    // Bit 0x1 is run-time state that the file must drop, while 0x4 is a setting that must survive.
    a.flags = 0x4 | 0x1;
    a.interleave_frames = 12;
    a.target_format_size = 18;
    a.target_format[0] = 0x55;
    std::memcpy(session_->audio_compression, &a, sizeof a);
    // Eleven bytes: ten characters and the terminating NUL.
    std::memcpy(session_->plugin_output, "Ogg writer", 11);
    const uint32_t length = 5;
    std::memcpy(session_->plugin_output + kPluginSettingsLengthOffset, &length, 4);
    // The settings have no NUL; the length word written just before says how many bytes count.
    std::memcpy(session_->plugin_output + kPluginSettingsOffset, "abcde", 5);
  }

  std::unique_ptr<EditSessionImage> session_;
  std::unique_ptr<EditSessionImage> loaded_;
  test::TempDir dir_;
};

TEST_F(OutputConfigFile, LayoutHasTheHeaderAndThreeRecordsWithRunTimeWordsZero) {
  fill_settings();
  const std::vector<std::byte> file = output_config_bytes(*session_);
  // 36 for the header, 24704 for video, 8548 for audio and 16676 for the plug-in part add up to
  // 49964.
  ASSERT_EQ(file.size(), 49964u);
  // The text has 35 characters, so comparing 36 bytes takes in its NUL.
  EXPECT_EQ(std::memcmp(file.data(), "Zenfir OutputConfigFile version 0.2", 36), 0);
  EXPECT_EQ(word_at(file, 36 + 8), fourcc_from_text("H264"));
  EXPECT_EQ(word_at(file, 36 + 12), 7500u);
  // Offset 28 + 4 is biWidth inside the input header, which fill_settings() set to 640; that
  // header describes the running input and is not kept.
  for (std::size_t offset : {4, 24, 28 + 4, 68, 72, 76, 80, 84})
    EXPECT_EQ(word_at(file, 36 + offset), 0u) << "run-time word at " << offset;
  EXPECT_EQ(word_at(file, 36 + 8280), 44u);
  EXPECT_EQ(word_at(file, 36 + 24668), 3u);
  EXPECT_EQ(word_at(file, 24740) & 0x3, 0u) << "no converter stage is open in a file";
  EXPECT_EQ(word_at(file, 24740 + 8516), 12u);
  EXPECT_EQ(std::memcmp(file.data() + 33288, "Ogg writer", 11), 0);
  EXPECT_EQ(word_at(file, 33288 + 16640), 5u);
}

TEST_F(OutputConfigFile, RoundTripsThroughAFile) {
  fill_settings();
  const auto path = dir_.path() / "zenfir.sav";
  ASSERT_TRUE(output_config_write(*session_, path));
  EXPECT_EQ(std::filesystem::file_size(path), 49964u);
  ASSERT_TRUE(output_config_read(*loaded_, path));
  const VideoCompressorImage& v = video_of(*loaded_);
  EXPECT_EQ(v.flags, 0x8u);
  EXPECT_EQ(v.fourcc, fourcc_from_text("H264"));
  EXPECT_EQ(v.quality, 7500);
  EXPECT_EQ(v.keyframe, 30);
  EXPECT_EQ(v.datarate, 1000);
  EXPECT_EQ(v.state_size, 3);
  EXPECT_EQ(v.state[0], 'Z');
  EXPECT_EQ(v.handle, 0u);
  EXPECT_EQ(v.frame_number, 0u);
  EXPECT_EQ(v.output_buffer, 0u);
  AudioConverterImage a;
  std::memcpy(&a, loaded_->audio_compression, sizeof a);
  // The session held 0x5; the open-stage bit is gone after the trip.
  EXPECT_EQ(a.flags, 0x4u);
  EXPECT_EQ(a.interleave_frames, 12);
  EXPECT_EQ(a.target_format[0], 0x55);
  EXPECT_EQ(std::memcmp(loaded_->plugin_output, session_->plugin_output, kOutputConfigPluginBytes), 0);
  // What a file does not store stays as it was in the session.
  EXPECT_EQ(loaded_->plugin_output[kOutputConfigPluginBytes], 0xAB);
  // Covers the fields not checked one by one. The bytes can be equal although the sessions differ,
  // because run-time words are written as zero for both.
  EXPECT_EQ(output_config_bytes(*loaded_), output_config_bytes(*session_));
}

TEST_F(OutputConfigFile, RunTimeWordsInAStoredFileAreIgnored) {
  fill_settings();
  std::vector<std::byte> file = output_config_bytes(*session_);
  // The writer puts zeros here, so a plain round trip cannot show that the reader ignores these
  // words; they are set by hand for that.
  for (std::size_t offset : {4, 24, 68, 72, 76, 80, 84}) std::memset(file.data() + 36 + offset, 0x5A, 4);
  ASSERT_TRUE(output_config_apply(*loaded_, file));
  const VideoCompressorImage& v = video_of(*loaded_);
  EXPECT_EQ(v.handle, 0u);
  EXPECT_EQ(v.frame_number, 0u);
  EXPECT_EQ(v.keyframe_countdown, 0);
  EXPECT_EQ(v.budget, 0);
  EXPECT_EQ(v.previous_buffer, 0u);
  EXPECT_EQ(v.quality, 7500);
}

TEST_F(OutputConfigFile, ForeignShortOrMissingFilesLeaveEverythingZero) {
  fill_settings();
  const std::vector<std::byte> good = output_config_bytes(*session_);
  // Works on its own copy, so each case differs from the good file in a single byte.
  auto changed = [&](std::size_t at, char c) {
    auto b = good;
    b[at] = std::byte(c);
    return b;
  };
  const std::vector<std::pair<const char*, std::vector<std::byte>>> cases = {
      {"empty", {}},
      {"header only", std::vector<std::byte>(good.begin(), good.begin() + 36)},
      {"cut short", std::vector<std::byte>(good.begin(), good.end() - 1)},
      {"other version", changed(34, '3')},
      {"no terminating NUL", changed(35, ' ')},
      {"not ours", changed(0, 'z')},
  };
  for (const auto& [what, bytes] : cases) {
    std::memset(loaded_.get(), 0xAB, sizeof *loaded_);
    std::string error;
    // A refused file still clears the records, so the marker must be gone and no old settings may
    // remain.
    EXPECT_FALSE(output_config_apply(*loaded_, bytes, &error)) << what;
    EXPECT_FALSE(error.empty()) << what;
    const auto zero = [](const uint8_t* p, std::size_t n) {
      return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(zero(loaded_->video_compression, sizeof loaded_->video_compression)) << what;
    EXPECT_TRUE(zero(loaded_->audio_compression, sizeof loaded_->audio_compression)) << what;
    EXPECT_TRUE(zero(loaded_->plugin_output, kOutputConfigPluginBytes)) << what;

    const auto path = dir_.path() / "bad.sav";
    test::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::memset(loaded_.get(), 0xAB, sizeof *loaded_);
    // The same bytes through a file: reading reports success and the cleared records stand for
    // defaults, unlike output_config_apply(), which returns false.
    EXPECT_TRUE(output_config_read(*loaded_, path)) << "reading always succeeds";
    EXPECT_TRUE(zero(loaded_->video_compression, sizeof loaded_->video_compression)) << what;
  }
  std::memset(loaded_.get(), 0xAB, sizeof *loaded_);
  // A missing file is treated like a damaged one and leaves an empty codec code.
  EXPECT_TRUE(output_config_read(*loaded_, dir_.path() / "missing.sav"));
  EXPECT_EQ(video_of(*loaded_).fourcc, 0u);
}

TEST_F(OutputConfigFile, DamagedLengthsAreCutToWhatTheRecordsCanHold) {
  fill_settings();
  std::vector<std::byte> file = output_config_bytes(*session_);
  // Header and size stay intact, so the file is accepted and the lengths have to be checked one by
  // one.
  const uint32_t huge = 0x7FFFFFFF;
  std::memcpy(file.data() + 36 + 8280, &huge, 4);          // output format length
  std::memcpy(file.data() + 36 + 24668, &huge, 4);         // saved state length
  std::memcpy(file.data() + 33288 + 16640, &huge, 4);      // plug-in settings length
  std::memset(file.data() + 33288, 'n', 256);              // plug-in name without its NUL
  const int32_t negative = -5;
  std::memcpy(file.data() + 36 + 16, &negative, 4);        // key frame interval
  ASSERT_TRUE(output_config_apply(*loaded_, file));
  const VideoCompressorImage& v = video_of(*loaded_);
  EXPECT_LE(v.output_format_size, kCompressorFormatCapacity);
  // Saved state with an impossible length is dropped whole, not cut to the space available; the
  // plug-in settings below are treated the same way.
  EXPECT_EQ(v.state_size, 0);
  // The negative interval of -5 becomes 0.
  EXPECT_EQ(v.keyframe, 0);
  uint32_t length;
  std::memcpy(&length, loaded_->plugin_output + kPluginSettingsLengthOffset, 4);
  EXPECT_EQ(length, 0u);
  // All 256 name bytes were 'n', so the last one is given up for the NUL.
  EXPECT_EQ(loaded_->plugin_output[255], 0);
}

TEST_F(OutputConfigFile, WriteFailsWhenTheFileCannotBeCreated) {
  // The parent folder does not exist, so the file cannot be opened and the writer has to report
  // that.
  EXPECT_FALSE(output_config_write(*session_, dir_.path() / "no-such-folder" / "x.sav"));
}

}  // namespace
}  // namespace zenfir
