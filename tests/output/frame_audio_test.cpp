/*
 * Checks the audio that belongs to single frames: the length of silence, the position text, and
 * the bytes counted and read for a range walked in steps. The reading tests use a generated 30 fps
 * clip with 48 kHz stereo sound, so one frame is 1600 sample frames of 4 bytes, or 6400 bytes.
 */
#include "audio/frame_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "edit/frame_ref.h"
#include "save_fixture.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

TEST(FrameAudio, SilenceDoesNotDrift) {
  // 30000/1001 fps at 48 kHz: 1601.6 samples a frame; five frames hold 8008 together.
  int64_t sum = 0;
  for (int g = 0; g < 5; ++g) {
    const int64_t n = silence_samples(g, 1001, 30000, 48000);
    EXPECT_TRUE(n == 1601 || n == 1602) << n;
    sum += n;
  }
  EXPECT_EQ(sum, 8008);
  // Two frames span 3203.2 samples. The expected 3204 means the edge at frame -2 is rounded down
  // to -3204; cutting toward zero would give 3203.
  EXPECT_EQ(silence_samples(-1, 1001, 30000, 48000) + silence_samples(-2, 1001, 30000, 48000), 3204);
  EXPECT_EQ(silence_samples(7, 1, 30, 44100), 1470);
  EXPECT_EQ(silence_samples(3, 1, 0, 44100), 0) << "no rate: no silence rather than a division by zero";
}

TEST(FrameAudio, PositionText) {
  EXPECT_EQ(audio_position_text(30, 1, 30, true), "1000ms");
  // The exact position is -500.5 ms, and the text gives -500, not -501.
  EXPECT_EQ(audio_position_text(-15, 1001, 30000, true), "-500ms");
  EXPECT_EQ(audio_position_text(30, 1, 30, false), "ms");
}

class FrameAudioEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests below can use edit_
    // without checking it.
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    clip_ = dir_.file("clip.avi");
    ASSERT_TRUE(make_clip(clip_, 30));
    edit_ = open_edit(clip_);
    ASSERT_TRUE(edit_);
  }
  TempDir dir_;
  std::string clip_;
  std::unique_ptr<EditSession> edit_;
};

TEST_F(FrameAudioEdit, FramesBeforeTheFileStartAreSilentAndCountsMatchReads) {
  // Edit frames 0 to 2 point at source frames -3 to -1, and edit frame 3 is the first to play
  // source frame 0.
  for (int g = 0; g < 30; ++g) edit_->columns().audio_ref[g] = encode_frame_ref(0, g - 3);
  const std::string source = audio_s16(clip_);
  ASSERT_GE(source.size(), 27u * 6400);
  std::vector<std::byte> buffer(1 << 20);
  for (FrameAudioMode mode : {FrameAudioMode::filtered, FrameAudioMode::plain}) {
    FrameAudioRequest r;
    r.mode = mode;
    r.has_range = true;
    r.range_start = 0;
    r.range_end = 29;
    r.step = 10;
    r.frame = 0;
    const int64_t counted = frame_audio_bytes(*edit_, r);
    const int64_t got = frame_audio_read(*edit_, r, buffer);
    ASSERT_EQ(got, counted);
    ASSERT_EQ(got, 10 * 6400);  // 1600 stereo sample frames each
    for (int i = 0; i < 3 * 6400; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(i)], std::byte{0}) << i;
    // The ten frames of the step are 3 of silence and then 7 from the very start of the source
    // audio.
    EXPECT_EQ(std::memcmp(buffer.data() + 3 * 6400, source.data(), 7 * 6400), 0);
    // Frames that do not start a step read nothing.
    r.frame = 5;
    EXPECT_EQ(frame_audio_bytes(*edit_, r), 0);
    // The last step ends at the range end.
    r.frame = 20;
    r.range_end = 24;
    // range_end is inclusive, so frames 20 to 24 give five frames instead of the full step of ten.
    EXPECT_EQ(frame_audio_read(*edit_, r, buffer), 5 * 6400);
  }
}

TEST_F(FrameAudioEdit, ASmallBufferIsNeverOverrun) {
  // The step of five frames wants 32000 bytes but is offered 6410. The last 64 bytes lie outside
  // the span and hold a marker that shows a write past its end.
  std::vector<std::byte> buffer(6400 + 10 + 64, std::byte{0x5A});
  FrameAudioRequest r;
  r.has_range = true;
  r.range_start = 0;
  r.range_end = 29;
  r.step = 5;
  const int64_t got = frame_audio_read(*edit_, r, std::span<std::byte>(buffer.data(), 6400 + 10));
  EXPECT_LE(got, 6400 + 10);
  // Only whole stereo sample frames may be returned, so at most 6408 of the 6410 bytes are used.
  EXPECT_EQ(got % 4, 0);
  for (std::size_t i = 6400 + 10; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], std::byte{0x5A});
}

}  // namespace
}  // namespace zenfir::test
