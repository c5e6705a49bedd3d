// Choices written into the current profile's ".cfg" by hand, as a user would copy one from
// another machine, steer a command-line output: the frame-rate change and the deinterlace
// mode are menu choices that live only in the profile.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "support/run_tool.h"
#include "tests/e2e/e2e_support.h"

namespace zenfir::e2e {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One record of a filter configuration file: flags 0, chain position -1 (the default), no
// tracks, the checks, and optionally the extra block.
std::string record(const std::string& key, const std::vector<std::uint32_t>& checks, const std::string* extra) {
  std::string items;
  put_u32(items, 0);
  put_u32(items, 0xFFFFFFFFu);
  for (std::uint32_t c : checks) put_u32(items, c);
  if (extra) items += *extra;
  std::string body = key + '\0';
  put_u32(body, extra ? 5 : 4);
  put_u32(body, 4);
  put_u32(body, 4);
  put_u32(body, 0);
  put_u32(body, static_cast<std::uint32_t>(checks.size() * 4));
  if (extra) put_u32(body, static_cast<std::uint32_t>(extra->size()));
  body += items;
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
  return out + body;
}

// A filter switched on with these tracks and checks.
std::string active_record(const std::string& key, const std::vector<std::int32_t>& tracks,
                          const std::vector<std::int32_t>& checks) {
  std::string body = key + '\0';
  put_u32(body, 4);
  put_u32(body, 4);
  put_u32(body, 4);
  put_u32(body, static_cast<std::uint32_t>(tracks.size() * 4));
  put_u32(body, static_cast<std::uint32_t>(checks.size() * 4));
  put_u32(body, 1);            // FF_ACTIVE
  put_u32(body, 0xFFFFFFFFu);  // the default chain position
  for (std::int32_t t : tracks) put_u32(body, static_cast<std::uint32_t>(t));
  for (std::int32_t c : checks) put_u32(body, static_cast<std::uint32_t>(c));
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(body.size() + 4));
  return out + body;
}

void write_filter_profile(const std::filesystem::path& home, const std::string& record_bytes) {
  std::string file("Zenfir FilterConfigFile version 0.1", 35);
  file += '\0';
  file += record_bytes;
  test::write_file((home / "デフォルト.cfg").string(), file);
}

// The default profile with deinterlace mode `mode` (0 "なし" .. 5 "自動") and frame-rate
// change item `rate` (0 "なし", 1 "24fps <- 30fps (4/5)", ...).
void write_profile(const std::filesystem::path& home, int mode, const std::string& mode_name, int rate) {
  std::string file("Zenfir FilterConfigFile version 0.1", 35);
  file += '\0';
  std::vector<std::uint32_t> modes(6, 0), rates(6, 0);
  modes[static_cast<std::size_t>(mode)] = 1;
  rates[static_cast<std::size_t>(rate)] = 1;
  std::string name_block(256, '\0');
  std::memcpy(name_block.data(), mode_name.data(), mode_name.size());
  file += record("インターレースの解除", modes, &name_block);
  file += record("フレームレートの変更", rates, nullptr);
  test::write_file((home / "デフォルト.cfg").string(), file);
}

std::string frame_rate(const std::string& path) {
  const auto r = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=r_frame_rate", "-of", "default=noprint_wrappers=1:nokey=1", path});
  std::string text = r.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class ProfileOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe", "timeout"})); }
  test::TempDir home_;
  test::TempDir out_;
};

TEST_F(ProfileOutput, TheFrameRateChangeOfTheProfileIsWritten) {
  const std::string& source = ffmpeg_fixture(
      "rate30.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-frames:v", "30", "-c:v", "ffv1", "-pix_fmt",
                     "bgr0"});
  ASSERT_FALSE(source.empty());
  write_profile(home_.path(), 0, "なし", 1);
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(probe_video(output).frames, 24);
  EXPECT_EQ(frame_rate(output), "24/1");
}

// A 24 fps clip telecined 2:3 to 30 fps comes back as its own 24 fps pictures with "自動24fps"
// and "24fps <- 30fps (4/5)".
TEST_F(ProfileOutput, ATelecinedClipGivesBackItsPictures) {
  constexpr int kFrames = 40, kWidth = 160, kHeight = 120;
  const std::string& film = ffmpeg_fixture(
      "film24.avi", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24", "-frames:v", std::to_string(kFrames),
                     "-c:v", "ffv1", "-pix_fmt", "bgr0"});
  ASSERT_FALSE(film.empty());
  const std::string& telecined =
      ffmpeg_fixture("telecined30.avi", {"-i", film, "-vf", "telecine=first_field=top:pattern=23", "-c:v", "ffv1",
                                         "-pix_fmt", "bgr0"});
  ASSERT_FALSE(telecined.empty());
  ASSERT_EQ(probe_video(telecined).frames, kFrames * 5 / 4);
  write_profile(home_.path(), 4, "自動24fps", 1);
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {telecined, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(frame_rate(output), "24/1");

  const std::string original = decode_bgr24(film);
  const std::string written = decode_bgr24(output);
  const std::size_t frame_bytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
  ASSERT_EQ(original.size(), frame_bytes * kFrames);
  ASSERT_EQ(written.size(), frame_bytes * kFrames) << "frames written: " << written.size() / frame_bytes;
  // Every written picture is one of the film's, in order, each once.
  int matched = 0;
  for (int i = 0; i < kFrames; ++i) {
    const std::string picture = written.substr(static_cast<std::size_t>(i) * frame_bytes, frame_bytes);
    if (picture == original.substr(static_cast<std::size_t>(i) * frame_bytes, frame_bytes)) ++matched;
  }
  EXPECT_EQ(matched, kFrames);
}

// "縁塗りつぶし" switched on in the profile with a band of 16 added on the left: the output is
// 16 pixels wider, black there, and the picture itself is untouched.
TEST_F(ProfileOutput, ABorderFillOfTheProfileWidensTheOutput) {
  const std::string& source = ffmpeg_fixture(
      "border_source.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "5", "-c:v", "ffv1",
                            "-pix_fmt", "bgr0"});
  ASSERT_FALSE(source.empty());
  write_filter_profile(home_.path(), active_record("縁塗りつぶし", {0, 0, -16, 0}, {0, 0}));
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(probe_video(output).width, 80);
  const std::string in = decode_bgr24(source), out = decode_bgr24(output);
  ASSERT_EQ(out.size(), in.size() * 80 / 64);
  for (std::size_t row = 0; row < 5u * 48u; ++row) {
    const std::string band = out.substr(row * 240, 48);
    EXPECT_EQ(band, std::string(48, '\0')) << "row " << row;
    EXPECT_EQ(out.substr(row * 240 + 48, 192), in.substr(row * 192, 192)) << "row " << row;
  }
}

// "ノイズ除去(時間軸)フィルタ" switched on in the profile, through the chain's frame cache: a still
// scene passes unchanged, every frame, the first and the last too.
TEST_F(ProfileOutput, TheTemporalNoiseFilterPassesAStillScene) {
  const std::string& source = ffmpeg_fixture(
      "still_source.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf",
                           "trim=end_frame=1,loop=loop=9:size=1", "-c:v", "ffv1", "-pix_fmt", "bgr0"});
  ASSERT_FALSE(source.empty());
  write_filter_profile(home_.path(), active_record("ノイズ除去(時間軸)フィルタ", {256, 3, 36}, {}));
  write_codec_options(home_.path(), 4);
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(probe_video(output).frames, 10);
  EXPECT_TRUE(decode_bgr24(output) == decode_bgr24(source));
}

}  // namespace
}  // namespace zenfir::e2e
