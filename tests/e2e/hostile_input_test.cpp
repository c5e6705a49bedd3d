// Hostile input through the real program, within a memory limit: every run ends in a clean
// refusal with a message or in a correct output, never in a crash, a hang or a silent
// wrong success.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "tests/e2e/e2e_support.h"

namespace zenfir::e2e {
namespace {

namespace fs = std::filesystem;

test::ToolResult run_limited(const fs::path& home, const std::vector<std::string>& args) {
  return run_zenfir_limited(home, args);
}

uint32_t u32_at(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void put_u32(std::string& bytes, std::size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Where the video stream header's fields begin (after "strh" and its size), or npos.
std::size_t video_strh(const std::string& avi) {
  for (std::size_t at = avi.find("strh"); at != std::string::npos; at = avi.find("strh", at + 4))
    if (avi.compare(at + 8, 4, "vids") == 0) return at + 8;
  return std::string::npos;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::tools_present({"ffmpeg", "ffprobe", "timeout", "prlimit"})); }

  // Runs the program and checks that it ended by itself with a message and a failure status.
  void expect_refused(const std::vector<std::string>& args, const std::string& what) {
    SCOPED_TRACE(what);
    const auto run = run_limited(home_.path(), args);
    ASSERT_TRUE(ended_normally(run)) << "exit " << run.exit_code << "\n" << run.err;
    EXPECT_NE(run.exit_code, 0) << "reported as a success";
    EXPECT_FALSE(run.err.empty()) << "no message";
  }

  test::TempDir home_;
  test::TempDir out_;
};

// One changed byte of the video stream header's scale made the audio of one frame gigabytes.
TEST_F(HostileInput, FrameRatesOutsideAThousandthToTenThousandAreRefusedAtOpen) {
  const std::string& good = ffmpeg_fixture(
      "hostile_mp3.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                          "sine=sample_rate=44100", "-t", "0.4", "-c:v", "mjpeg", "-c:a", "libmp3lame"});
  ASSERT_FALSE(good.empty());
  const std::string bytes = test::read_file(good);
  const std::size_t strh = video_strh(bytes);
  ASSERT_NE(strh, std::string::npos);
  struct Case {
    const char* what;
    std::size_t field;  // 20 scale, 24 rate
    uint32_t value;
  };
  // A field of 0 may be repaired from the main header's frame duration; every other value
  // is refused.
  const Case cases[] = {
      {"scale 0x00A40001", 20, 0x00A40001}, {"scale 2^31 - 1", 20, 0x7FFFFFFF},
      {"rate 2^31 - 1", 24, 0x7FFFFFFF},    {"rate 10001", 24, 10001},
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    put_u32(damaged, strh + c.field, c.value);
    const std::string input = out_.file(std::string("rate_") + std::to_string(c.field) + "_" +
                                        std::to_string(c.value) + ".avi");
    test::write_file(input, damaged);
    const std::string output = out_.file("out.avi");
    fs::remove(output);
    expect_refused({input, "-o", output}, c.what);
    EXPECT_FALSE(fs::exists(output)) << c.what;
  }
  EXPECT_EQ(u32_at(bytes, strh + 24), 25u);  // the seed itself states 25/1
  const std::string reference = out_.file("reference.avi");
  ASSERT_EQ(run_limited(home_.path(), {good, "-o", reference}).exit_code, 0);
  for (const std::size_t field : {std::size_t{20}, std::size_t{24}}) {
    std::string damaged = bytes;
    put_u32(damaged, strh + field, 0);
    const std::string input = out_.file("zero_" + std::to_string(field) + ".avi");
    test::write_file(input, damaged);
    const std::string output = out_.file("out_zero.avi");
    fs::remove(output);
    const auto run = run_limited(home_.path(), {input, "-o", output});
    ASSERT_TRUE(ended_normally(run)) << run.err;
    if (run.exit_code != 0) {
      EXPECT_FALSE(run.err.empty());
      continue;
    }
    const StreamInfo written = probe_video(output);
    EXPECT_EQ(written.frames, probe_video(reference).frames) << "field " << field;
  }
}

// A failed "-a" used to write the output anyway, with the file's own audio.
TEST_F(HostileInput, AFailedAudioLoadWritesNoOutput) {
  const std::string& video = ffmpeg_fixture(
      "hostile_small.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                            "sine=sample_rate=44100", "-t", "0.4", "-c:v", "mjpeg", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(video.empty());
  const std::string damaged_wav = out_.file("damaged.wav");
  test::write_file(damaged_wav, "RIFF\x04\x00\x00\x00WAVEjunk");
  for (const std::string& audio : {damaged_wav, out_.file("missing.wav")}) {
    const std::string output = out_.file("out.avi");
    fs::remove(output);
    expect_refused({video, "-a", audio, "-o", output}, audio);
    EXPECT_FALSE(fs::exists(output)) << audio;
  }
}

// A command list whose line wrote its output over the list itself.
TEST_F(HostileInput, AnOutputNamingTheCommandListIsRefused) {
  const std::string& video = ffmpeg_fixture(
      "hostile_small.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                            "sine=sample_rate=44100", "-t", "0.4", "-c:v", "mjpeg", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(video.empty());
  const std::string list = out_.file("list.zfs");
  const std::string text = "\"" + video + "\" -o \"" + list + "\"\n";
  test::write_file(list, text);
  expect_refused({list}, "list");
  EXPECT_EQ(test::read_file(list), text);
}

// A cut AVI opens with the frames before the cut chunk, says where it ends, and never shows
// the picture before the cut in the cut frame's place.
TEST_F(HostileInput, ACutAviEndsBeforeTheCutFrameAndSaysSo) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> seeds = {
      {"hostile_cut_mjpeg.avi", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
      {"hostile_cut_huffyuv.avi", {"-c:v", "huffyuv", "-c:a", "pcm_s16le"}},
  };
  for (const auto& [name, codec] : seeds) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                                  "sine=sample_rate=44100", "-t", "0.8"};
    args.insert(args.end(), codec.begin(), codec.end());
    const std::string& good = ffmpeg_fixture(name, args);
    ASSERT_FALSE(good.empty());
    const std::string bytes = test::read_file(good);
    // The whole file's output is what the cut files' outputs begin with.
    const std::string reference = out_.file("reference_" + name);
    ASSERT_EQ(run_limited(home_.path(), {good, "-o", reference}).exit_code, 0);
    const std::string whole = decode_bgr24(reference);
    const std::size_t frame_bytes = 64 * 48 * 3;
    ASSERT_GT(whole.size(), 10 * frame_bytes);
    for (const double part : {0.4, 0.55, 0.7}) {
      const std::string input = out_.file("cut_" + std::to_string(static_cast<int>(part * 100)) + "_" + name);
      test::write_file(input, bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * part)));
      const std::string output = out_.file("out_cut.avi");
      fs::remove(output);
      SCOPED_TRACE(input);
      const auto run = run_limited(home_.path(), {input, "-o", output});
      ASSERT_TRUE(ended_normally(run)) << run.err;
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_NE(run.err.find(fs::path(input).filename().string()), std::string::npos) << "no message names the file";
      const std::string written = decode_bgr24(output);
      ASSERT_GT(written.size(), 0u);
      ASSERT_LT(written.size(), whole.size());
      // Frame for frame the whole file's: a repeat of the frame before the cut differs (20 dB).
      EXPECT_GT(min_psnr(whole.substr(0, written.size()), written, frame_bytes), 40.0);
    }
  }
}

}  // namespace
}  // namespace zenfir::e2e
