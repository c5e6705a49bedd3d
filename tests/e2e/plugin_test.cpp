// Plug-ins written from the SDK headers alone, dropped into the settings folder's plugins/.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

// Runs the program from the command line with a plug-in laid in a plugins/ folder and checks the
// decoded output byte for byte. The reader test builds a small clip in memory, both as the file
// the reader plug-in is given and as the picture and sound expected back. The filter tests share
// one helper, which runs the same command with the filter present and again after removing it. The
// plug-in has to be in place before the program starts.
class PluginsFromTheSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "timeout"}));
  }
  test::TempDir home_;
  test::TempDir out_;
};

// Lowest byte first whatever the host's byte order: 62 becomes 3E 00 00 00.
void put32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// Frame, column, row and channel each have their own step, and x * y % 17 breaks the even slope,
// so swapped rows, channels or frames show up. pattern(0, 1, 1, 0) is 7 + 13 + 1 = 21; larger sums
// wrap at 256.
unsigned char pattern(int frame, int x, int y, int channel) {
  return static_cast<unsigned char>((frame * 53 + x * 7 + y * 13 + channel * 91 + (x * y) % 17) & 0xFF);
}

TEST_F(PluginsFromTheSdk, ReaderFramesAndSoundReachTheOutputUnchanged) {
  put_plugin(home_.path(), ZENFIR_E2E_READER);
  // 62 pixels make 186-byte rows, padded to 188 in the bitmap: the padding must not leak.
  const int width = 62, height = 40, frames = 10, fps = 25, rate = 44100, channels = 2;
  // 10 * 44100 / 25 = 17640 sample frames without remainder, so the sound ends exactly with the
  // last picture.
  const int samples = frames * rate / fps;
  const int row = (width * 3 + 3) / 4 * 4;
  std::string file = "ZRW1";
  for (uint32_t v : {width, height, frames, fps, rate, channels, samples}) put32(file, v);
  std::string expected_picture;
  for (int f = 0; f < frames; ++f) {
    // What the pixels do not overwrite stays 0x5a: the last two bytes of each row, which would
    // stand out if copied.
    std::string bitmap(static_cast<std::size_t>(row) * height, '\x5a');
    // The bitmap is stored bottom row first, so row 0 goes to 39 * 188 = 7332.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          bitmap[static_cast<std::size_t>(height - 1 - y) * row + x * 3 + c] = static_cast<char>(pattern(f, x, y, c));
    file += bitmap;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) expected_picture.push_back(static_cast<char>(pattern(f, x, y, c)));
  }
  std::string expected_sound;
  for (int i = 0; i < samples * channels; ++i) {
    // Odd values belong to the second channel and are shifted by 30000, so swapped channels
    // differ. The cast keeps the low 16 bits: i = 9 gives 101271 - 65536 = 35735.
    const auto sample = static_cast<uint16_t>(i * 7919 + (i % 2) * 30000);
    expected_sound.push_back(static_cast<char>(sample & 0xFF));
    expected_sound.push_back(static_cast<char>(sample >> 8));
  }
  file += expected_sound;
  const std::string source = out_.file("clip.zrw");
  test::write_file(source, file);

  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const StreamInfo info = probe_video(output);
  EXPECT_EQ(info.width, width);
  EXPECT_EQ(info.height, height);
  EXPECT_EQ(info.frames, frames);
  EXPECT_TRUE(decode_bgr24(output) == expected_picture) << "the reader's frames were altered";
  EXPECT_TRUE(decode_s16(output) == expected_sound) << "the reader's sound was altered";
}

// Runs the program with the painting filter in `plugin_folder` and checks every written pixel.
void expect_filter_painted_every_frame(const std::filesystem::path& home, const std::filesystem::path& plugin_folder,
                                       const std::string& program, const std::string& output) {
  // This folder is deleted with everything in it further down, so callers pass one inside their
  // own temporary directories.
  std::filesystem::create_directories(plugin_folder);
  std::filesystem::copy_file(ZENFIR_E2E_FILTER, plugin_folder / "constant_colour_filter.zff",
                             std::filesystem::copy_options::overwrite_existing);
  const int frames = 12;
  const std::string& source =
      ffmpeg_fixture("filter_source.avi", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v",
                                           std::to_string(frames), "-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  ASSERT_FALSE(source.empty());
  const auto run = run_zenfir(home, {source, "-o", output}, program);
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(probe_video(output).frames, frames);

  // The filter paints the YC48 value of pure red, which converts back to B 0, G 0, R 255.
  const std::string written = decode_bgr24(output);
  // 12 * 18432 = 221184 bytes. A short output has to stop the test here, or the red count below
  // would still agree with written.size() / 3.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(96) * 64 * 3 * frames);
  std::size_t red = 0;
  for (std::size_t i = 0; i + 2 < written.size(); i += 3)
    red += written[i] == 0 && written[i + 1] == 0 && static_cast<unsigned char>(written[i + 2]) == 255;
  EXPECT_EQ(red, written.size() / 3) << "pixels the filter did not reach: " << written.size() / 3 - red;

  // Without the plug-in the same command gives the source back, so the colour is the filter's doing.
  std::filesystem::remove_all(plugin_folder);
  const auto plain = run_zenfir(home, {source, "-o", output}, program);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(decode_bgr24(output) == decode_bgr24(source));
}

TEST_F(PluginsFromTheSdk, AlwaysOnFilterRunsOnEveryWrittenFrame) {
  test::TempDir program_folder;
  const auto program = program_copy(program_folder.path());
  expect_filter_painted_every_frame(home_.path(), program_folder.path() / "plugins", program.string(),
                                    out_.file("out.avi"));
}

// Plug-ins are found in the settings folder's plugins/ as well as beside the executable.
TEST_F(PluginsFromTheSdk, FilterPluginInSettingsFolder) {
  expect_filter_painted_every_frame(home_.path(), home_.path() / "plugins", zenfir_program(), out_.file("out.avi"));
}

}  // namespace
}  // namespace zenfir::e2e
