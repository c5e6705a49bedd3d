/*
 * Runs the built zenfir program as a child process on small generated media files and judges it
 * from outside, by exit code, stderr, the settings file it leaves and the frames it writes. The
 * fixture's helpers make the clips and sounds with ffmpeg in one temporary folder, while a second
 * one serves as the program's settings folder. Runs within one test share that settings folder, so
 * a setting, a history entry or a plug-in put there is seen by the next run. Written videos are
 * compared through per-frame hashes that ffmpeg computes, independently of the program's own
 * reading code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// With ZENFIR_TEST_BIN set the folder comes from test_bin_dir(). Otherwise it is the folder of the
// running test binary, read from the Linux link /proc/self/exe, so zenfir must lie next to the
// tests.
std::string zenfir_program() {
  const std::string folder = std::getenv("ZENFIR_TEST_BIN")
                                 ? test::test_bin_dir()
                                 : fs::read_symlink("/proc/self/exe").parent_path().string();
  return folder + "/zenfir";
}

// Runs zenfir unattended ("-q") on files made with ffmpeg, with a settings folder of its own.
class LoadingFromTheCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  }

  // The variables are set in the test process itself and inherited by the child. They stay set
  // afterwards, so every call sets ZENFIR_HOME anew to the folder of the current fixture. Both
  // display variables are removed so that the offscreen platform is used even on a desktop.
  test::ToolResult run(std::vector<std::string> arguments) {
    std::vector<std::string> argv{zenfir_program(), "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ::setenv("ZENFIR_HOME", home_.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return test::run_tool(argv);
  }

  // An uncompressed AVI of 5 frames of that size.
  std::string video(const std::string& name, int width, int height) {
    const std::string path = media_.file(name);
    const auto made = test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                          ":rate=25",
                                      "-frames:v", "5", "-c:v", "rawvideo", "-pix_fmt", "bgr24", path});
    // Not an ASSERT: those return without a value and cannot be used in a function that returns a
    // string. A failed ffmpeg run is therefore recorded here and the test goes on with the path.
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return path;
  }
  std::string encoded(const std::string& name, const std::vector<std::string>& codec) {
    const std::string path = media_.file(name);
    // Both generated sources are endless, so "-t 1" bounds the file to one second, 25 frames at
    // this rate. The codec options follow the inputs and the path comes last, because ffmpeg
    // applies options to the file named after them.
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const auto made = test::run_tool(argv);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return path;
  }
  std::string wave(const std::string& name) {
    const std::string path = media_.file(name);
    const auto made = test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "pcm_s16le", path});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return path;
  }
  // Must come before the run it is meant for: the program is a new process each time and finds the
  // file in its settings folder.
  void set_system_key(const std::string& line) { test::write_file(home_.path() / "zenfir.ini", "[system]\n" + line + "\n"); }

  test::TempDir home_;
  test::TempDir media_;
};

TEST_F(LoadingFromTheCommandLine, ImageSizeLimits) {
  struct Case {
    int width, height;
    int exit_code;
    std::string message;  // expected on stderr; empty: none
  };
  // A refused case breaks one limit on one side: 30 is under the minimum of 32, 1928 is over 1920
  // and 1096 is over 1088. The message names the limits for both sides whichever was broken.
  const Case cases[] = {
      {32, 32, 0, ""},
      {30, 32, 1, format_string(1007, 32, 32)},
      {32, 30, 1, format_string(1007, 32, 32)},
      {1928, 32, 1, format_string(1006, 1920, 1088)},
      {32, 1096, 1, format_string(1006, 1920, 1088)},
      {1920, 1080, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The size is part of the file name, so the cases do not overwrite one another in the shared
    // media folder.
    const auto result = run({video("v" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".avi",
                                   c.width, c.height)});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (!c.message.empty()) {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
  }

  // Raising the maximum in the settings lets the wide file in.
  const std::string wide = video("wide.avi", 1288, 32);
  set_system_key("width=1920");
  const auto raised = run({wide});
  EXPECT_EQ(raised.exit_code, 0) << raised.err;
  // The load went into the history.
  EXPECT_NE(test::read_file(home_.path() / "zenfir.ini").find("history0=" + wide), std::string::npos);
}

TEST_F(LoadingFromTheCommandLine, ContainersThroughBothReaders) {
  // The same video codec goes into three containers, with AAC sound in the MP4 and PCM in the
  // other two. Loading without an error is all that is asked here.
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"mpeg4.avi", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
           {"clip.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}},
           {"clip.mkv", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}}}) {
    SCOPED_TRACE(name);
    const auto result = run({encoded(name, codec)});
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
}

TEST_F(LoadingFromTheCommandLine, AudioFromAnotherFile) {
  const std::string clip = video("clip.avi", 64, 48);
  const std::string sound = wave("sound.wav");
  const auto result = run({clip, "-a", sound});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The extension of the chosen sound file is kept in the settings, dot included.
  EXPECT_NE(test::read_file(home_.path() / "zenfir.ini").find("audioext=.wav"), std::string::npos);

  // An audio file alone makes no edit; a video without audio gives no audio.
  EXPECT_EQ(run({"-a", sound}).exit_code, 1);
  // The clip is given as its own sound source. video() writes no audio stream, so this must fail
  // with message 1003.
  const auto silent = run({clip, "-a", clip});
  EXPECT_EQ(silent.exit_code, 1);
  EXPECT_NE(silent.err.find(format_string(1003)), std::string::npos) << silent.err;
}

TEST_F(LoadingFromTheCommandLine, DamagedFilesAreRefusedWithAMessage) {
  const std::string good = video("good.avi", 64, 48);
  const std::string bytes = test::read_file(good);
  ASSERT_GT(bytes.size(), 4096u);
  std::string mutated = bytes;
  // Flips bits in 35 bytes, at 12, 19, 26 and so on up to 250. The first 12 bytes stay whole, so
  // the file still announces itself as a RIFF AVI and the damage is met inside the headers.
  for (std::size_t i = 12; i < 256; i += 7) mutated[i] = static_cast<char>(mutated[i] ^ 0x5A);
  std::string garbage;
  // A fixed formula instead of random numbers, so a failure repeats with the same bytes. It starts
  // with 13, then 252.
  for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
  const std::vector<std::pair<std::string, std::string>> files{
      {"empty.avi", ""},
      {"truncated.avi", bytes.substr(0, 300)},
      {"mutated.avi", mutated},
      {"garbage.avi", garbage},
      {"garbage.mp4", garbage},
      {"text.avi", "RIFF this is not a video at all\n"},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const fs::path path = media_.path() / name;
    test::write_file(path, content);
    const auto result = run({path.string()});
    // Refused with a message (a mutated file may still be readable: then it loads).
    if (result.exit_code != 0) {
      // Exactly 1 is the program's refusal. Another non-zero code fails the test even if a message
      // was printed.
      EXPECT_EQ(result.exit_code, 1) << result.err;
      EXPECT_NE(result.err.find("Zenfir: "), std::string::npos) << result.err;
    } else {
      // Of all these files the mutated one alone may load. An exit code of 0 for another name is a
      // failure.
      EXPECT_EQ(name, "mutated.avi");
    }
  }
  const auto missing = run({(media_.path() / "missing.avi").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("missing.avi"), std::string::npos) << missing.err;
}

// A reader plug-in that knows a format of its own, placed in the plugins/ folder.
TEST_F(LoadingFromTheCommandLine, AnInputPluginOpensItsOwnFileType) {
  const fs::path file = media_.path() / "stripes.zzv";
  test::write_file(file, "ZZV1 48 40 7\n");
  // Run first without the plug-in, to show that the later success comes from the plug-in and not
  // from a built-in reader.
  const auto without = run({file.string()});
  EXPECT_EQ(without.exit_code, 1) << without.err;

  fs::create_directories(home_.path() / "plugins");
  // Copied into the settings folder of this test, where the next run, a new process, finds it at
  // its start.
  fs::copy_file(ZENFIR_TEST_OWN_READER, home_.path() / "plugins" / "own_format_reader.zfi");
  const auto with = run({file.string()});
  EXPECT_EQ(with.exit_code, 0) << with.err;
  // Its own limits still apply.
  test::write_file(media_.path() / "narrow.zzv", "ZZV1 16 40 7\n");
  // The first number is the width: 16 is under 32, so a file read by a plug-in is refused with the
  // same message as an AVI.
  const auto narrow = run({(media_.path() / "narrow.zzv").string()});
  EXPECT_EQ(narrow.exit_code, 1);
  EXPECT_NE(narrow.err.find(format_string(1007, 32, 32)), std::string::npos) << narrow.err;
}

// The frames of a file as ffmpeg decodes them to 24-bit RGB, one hash per frame.
std::vector<std::string> frame_hashes(const std::string& path) {
  // framemd5 prints one comma-separated line per frame with the hash as its last field, and header
  // lines that start with "#". Decoding to bgr24 first makes files with different codecs
  // comparable.
  const auto r = test::run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    // A last line without a newline runs to the end of the text. start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    start = end + 1;
  }
  return hashes;
}

TEST_F(LoadingFromTheCommandLine, OutputWritesEveryFrameUnchanged) {
  const std::string source = video("clip.avi", 64, 48);
  const std::string out = media_.file("out.avi");
  const auto result = run({source, "-o", out});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto expected = frame_hashes(source);
  // Without this check two empty lists, as after a failed ffmpeg run, would count as equal.
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(frame_hashes(out), expected);
}

TEST_F(LoadingFromTheCommandLine, RangeWritesExactlyTheChosenFrames) {
  const std::string source = video("clip.avi", 64, 48);
  const std::string out = media_.file("range.avi");
  // Frames are shown from 1: "2,4" are the second to the fourth frame.
  const auto result = run({source, "-r", "2,4", "-o", out});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto all = frame_hashes(source);
  ASSERT_EQ(all.size(), 5u);
  // The end of the iterator range is exclusive: shown frames 2 to 4 are indices 1, 2 and 3 of the
  // five.
  EXPECT_EQ(frame_hashes(out), std::vector<std::string>(all.begin() + 1, all.begin() + 4));
}

}  // namespace
}  // namespace zenfir
