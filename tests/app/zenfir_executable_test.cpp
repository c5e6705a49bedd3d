#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// The folder of the built programs; the test programs are built into the same one.
std::string bin_dir() {
  if (std::getenv("ZENFIR_TEST_BIN")) return test::test_bin_dir();
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs zenfir headless with a settings folder of its own.
class ZenfirExecutable : public ::testing::Test {
 protected:
  test::ToolResult run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{bin_dir() + "/zenfir"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The child inherits our environment, so the variables are replaced here rather than
    // added (a duplicate would lose against the inherited value).
    ::setenv("ZENFIR_HOME", home_.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return test::run_tool(argv);
  }
  std::string settings_text() const { return test::read_file(home_.path() / "zenfir.ini"); }

  test::TempDir home_;
};

TEST_F(ZenfirExecutable, QuietStartAndStopKeepsTheSettings) {
  const auto result = run({"-q"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string ini = settings_text();
  EXPECT_NE(ini.find("[edit]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("keyfrext=.txt"), std::string::npos) << ini;

  // A second run reads what the first wrote and still ends cleanly.
  const auto again = run({"-q"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

TEST_F(ZenfirExecutable, HelpAndVersion) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: zenfir"), std::string::npos);
  EXPECT_NE(help.out.find("-r N[,M]"), std::string::npos);
  EXPECT_NE(help.out.find(".mp4"), std::string::npos) << "says where MP4 files come from";

  const auto version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "zenfir 0.99k2\n");
  // Neither starts the program: no settings file appears.
  EXPECT_FALSE(fs::exists(home_.path() / "zenfir.ini"));
}

TEST_F(ZenfirExecutable, AnMp4NameIsWrittenAsMp4ByTheShippedPlugIn) {
  const std::string movie = (home_.path() / "clip.avi").string();
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                    "-frames:v", "12", "-c:v", "rawvideo", "-pix_fmt", "bgr24", movie});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (const char* name : {"out.mp4", "out.MOV"}) {
    const std::string out = (home_.path() / name).string();
    const auto result = run({"-q", movie, "-o", out});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto probed = test::run_tool({"ffprobe", "-v", "error", "-show_entries", "format=format_name:stream=codec_name",
                                        "-of", "default=nw=1:nk=1", out});
    EXPECT_NE(probed.out.find("mp4"), std::string::npos) << probed.out;
    EXPECT_NE(probed.out.find("h264"), std::string::npos) << probed.out;
  }
}

TEST_F(ZenfirExecutable, MissingInputFileFailsWithAMessage) {
  const auto result = run({"-q", "/nonexistent.avi"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.err.find("/nonexistent.avi"), std::string::npos) << result.err;
  // It still shut down properly.
  EXPECT_NE(settings_text().find("[edit]"), std::string::npos);
}

TEST_F(ZenfirExecutable, CommandListFromTheCommandLine) {
  const fs::path list = home_.path() / "jobs.zfs";
  test::write_file(list, "-r 1,2\r\n" + (home_.path() / "self.zfs").string() + "\r\n");
  fs::create_symlink(list, home_.path() / "self.zfs");
  const auto result = run({"-q", list.string()});
  EXPECT_NE(result.exit_code, 0);  // nothing to select, and a list that includes itself
  EXPECT_NE(result.err.find("includes itself"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zenfir
