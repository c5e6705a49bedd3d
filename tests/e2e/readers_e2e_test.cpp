// WAV files, BMP/PNG/JPEG pictures and numbered series opened from the command line and
// written out: exactly their frames and samples, measured with ffmpeg; hostile pictures
// and WAV files refused with a message and a failure status.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "tests/e2e/e2e_support.h"

namespace zenfir::e2e {
namespace {

class ReadersFromTheCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe", "timeout"})); }
  // A crash or timeout is recorded as a failure but does not stop the test: the result still goes
  // back to the caller, which checks the exit code itself.
  test::ToolResult run(const std::vector<std::string>& args) {
    auto result = run_zenfir(home_.path(), args);
    EXPECT_TRUE(ended_normally(result)) << result.err;
    return result;
  }
  // The output path goes last, after the caller's arguments, as ffmpeg expects. The path is
  // returned even when ffmpeg fails, so a failed fixture shows up here first and then again in
  // whatever reads the file.
  std::string make(const std::string& name, std::vector<std::string> args) {
    const std::string path = out_.file(name);
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    EXPECT_EQ(test::run_tool(argv).exit_code, 0);
    return path;
  }
  test::TempDir home_;
  test::TempDir out_;
};

TEST_F(ReadersFromTheCommandLine, WavFilesKeepEverySample) {
  for (const char* codec : {"pcm_s16le", "pcm_u8", "pcm_s24le"}) {
    SCOPED_TRACE(codec);
    const std::string wav = make(std::string(codec) + ".wav", {"-f", "lavfi", "-i",
                                                               "sine=frequency=440:sample_rate=44100:duration=1.37",
                                                               "-ac", "2", "-c:a", codec});
    const std::string avi = out_.file(std::string(codec) + ".avi");
    ASSERT_EQ(run({wav, "-o", avi}).exit_code, 0);
    EXPECT_TRUE(decode_s16(avi) == decode_s16(wav));
    // A WAV file has no picture, so the size and the 30 fps come from the program. At 44100 Hz a
    // frame lasts 1470 samples; 60417 samples fill 41 frames and leave 147 over.
    const StreamInfo video = probe_video(avi);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frames, 42);  // 1.37 s at 30 fps, the tail in a frame of its own
  }
}

TEST_F(ReadersFromTheCommandLine, PicturesAndSeriesWriteTheirFrames) {
  for (const char* ext : {"png", "bmp", "jpg"}) {
    SCOPED_TRACE(ext);
    const std::string e = ext;
    for (int i = 1; i <= 5; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s%02d.%s", i, ext);
      // Picture i is frame i of the moving test pattern, so all five differ and a repeated,
      // skipped or misplaced one changes the decoded bytes.
      make(name, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf", "trim=start_frame=" + std::to_string(i),
                  "-frames:v", "1", "-pix_fmt", e == "jpg" ? "yuvj420p" : e == "bmp" ? "bgr24" : "rgb24"});
    }
    const std::string avi = out_.file(e + ".avi");
    // Only s01 is named on the command line; the other four have to be found by their numbers.
    ASSERT_EQ(run({out_.file("s01." + e), "-o", avi}).exit_code, 0);
    const StreamInfo video = probe_video(avi);
    EXPECT_EQ(video.frames, 5);
    EXPECT_EQ(video.width, 64);
    // JPEG is lossy and stored as YUV, so two decoders may round differently; for it only the
    // count and the width are compared.
    if (e != "jpg") {
      // The written frames are the pictures, pixel for pixel.
      std::string expected;
      for (int i = 1; i <= 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%02d.%s", i, ext);
        expected += decode_bgr24(out_.file(name));
      }
      EXPECT_TRUE(decode_bgr24(avi) == expected);
    }
  }
}

TEST_F(ReadersFromTheCommandLine, HostilePicturesAndWavFilesAreRefused) {
  const std::string bmp = test::read_file(make("good.bmp", {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v",
                                                            "1", "-pix_fmt", "bgr24"}));
  const std::string png = test::read_file(make("good.png", {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v",
                                                            "1"}));
  const std::string jpg = test::read_file(make("good.jpg", {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v",
                                                            "1"}));
  std::string wav_no_rate = test::read_file(make("good.wav", {"-f", "lavfi", "-i", "sine=duration=0.2", "-c:a",
                                                              "pcm_s16le"}));
  // With the fmt chunk first, bytes 24 to 27 of a WAV file hold the sample rate.
  std::memset(wav_no_rate.data() + 24, 0, 4);
  // Read again from disk, because the first copy already has its rate zeroed. Byte 16 is the low
  // byte of the fmt chunk's size; 12 is less than the 16 bytes a PCM format takes.
  std::string wav_short_fmt = test::read_file(out_.file("good.wav"));
  wav_short_fmt[16] = 12;
  std::string bmp_huge = bmp;
  // Offset 18 is the little-endian width, here 65535 with the pixel data still that of 64 columns.
  // The explicit length 4 keeps the zero bytes, which would otherwise end the string.
  bmp_huge.replace(18, 4, std::string("\xff\xff\x00\x00", 4));
  // 4449 bytes are the 54-byte header, 22 whole rows of 192 bytes and 171 bytes of the next, so
  // the cut falls inside a row.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"cut.bmp", bmp.substr(0, 4449)},    {"huge.bmp", bmp_huge},
      {"cut.png", png.substr(0, png.size() / 2)}, {"cut.jpg", jpg.substr(0, jpg.size() / 2)},
      {"norate.wav", wav_no_rate},         {"shortfmt.wav", wav_short_fmt},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    test::write_file(out_.file(name), bytes);
    const auto result = run({out_.file(name), "-o", out_.file("out.avi")});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_FALSE(result.err.empty());
  }
}

}  // namespace
}  // namespace zenfir::e2e
