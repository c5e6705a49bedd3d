// WAV output, frame ranges and replaced audio from the command line.

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

class SoundAndRange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "timeout"}));
    source_ = ffmpeg_fixture(
        "range_source.avi", {"-f", "lavfi", "-i", "testsrc2=size=80x60:rate=25", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100", "-t", "0.8", "-c:v", "rawvideo", "-pix_fmt",
                             "bgr24", "-c:a", "pcm_s16le", "-ac", "2"});
    ASSERT_FALSE(source_.empty());
  }
  test::TempDir home_;
  test::TempDir out_;
  std::string source_;
};

TEST_F(SoundAndRange, WavOutputKeepsPcm) {
  const std::string output = out_.file("out.wav");
  const auto run = run_zenfir(home_.path(), {source_, "-ow", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string expected = decode_s16(source_);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(decode_s16(output) == expected) << "sizes " << decode_s16(output).size() << " vs " << expected.size();
}

TEST_F(SoundAndRange, RangeWritesExactlyTheShownFrames) {
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source_, "-r", "3,7", "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::size_t frame = 80 * 60 * 3;
  const std::string all = decode_bgr24(source_);
  ASSERT_EQ(all.size(), frame * 20);
  EXPECT_EQ(probe_video(output).frames, 5);
  // Frames are numbered from 1 as shown: 3..7 are the third to the seventh.
  EXPECT_TRUE(decode_bgr24(output) == all.substr(2 * frame, 5 * frame));
  // The sound of those frames goes with them: 1764 sample frames of 4 bytes per video frame.
  const std::string sound = decode_s16(source_);
  EXPECT_TRUE(decode_s16(output) == sound.substr(2 * 1764 * 4, 5 * 1764 * 4));
}

// ADPCM stores blocks of about a thousand sample frames, more than a video frame lasts (and
// ffmpeg's files state an average byte rate that is not the stored one): a range that starts
// inside a block still gets its sound from exactly its first frame on.
TEST_F(SoundAndRange, RangeOfBlockCompressedSoundStartsAtItsFirstFrame) {
  for (const char* codec : {"adpcm_ms", "adpcm_ima_wav"}) {
    const std::string& source = ffmpeg_fixture(
        std::string("range_") + codec + ".avi",
        {"-f", "lavfi", "-i", "testsrc2=size=80x60:rate=25", "-f", "lavfi", "-i",
         "anoisesrc=colour=pink:sample_rate=44100:amplitude=0.3", "-t", "2", "-c:v", "rawvideo", "-pix_fmt", "bgr24",
         "-c:a", codec, "-ac", "2"});
    ASSERT_FALSE(source.empty()) << codec;
    const std::string output = out_.file(std::string("out_") + codec + ".avi");
    const auto run = run_zenfir(home_.path(), {source, "-r", "11,30", "-o", output});
    ASSERT_TRUE(ended_normally(run)) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string sound = decode_s16(source);
    ASSERT_GE(sound.size(), std::size_t{30 * 1764 * 4}) << codec;
    const std::string written = decode_s16(output);
    EXPECT_TRUE(written == sound.substr(10 * 1764 * 4, 20 * 1764 * 4)) << codec << ": sizes " << written.size();
  }
}

TEST_F(SoundAndRange, OtherAudioReplacesTheSound) {
  const std::string& other = ffmpeg_fixture(
      "other.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=0.8", "-ac", "2", "-c:a",
                    "pcm_s16le"});
  ASSERT_FALSE(other.empty());
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source_, "-a", other, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string expected = decode_s16(other);
  ASSERT_FALSE(expected.empty());
  const std::string written = decode_s16(output);
  EXPECT_TRUE(written == expected) << "sizes " << written.size() << " vs " << expected.size();
  EXPECT_FALSE(written == decode_s16(source_));
  EXPECT_TRUE(decode_bgr24(output) == decode_bgr24(source_));
}

}  // namespace
}  // namespace zenfir::e2e
