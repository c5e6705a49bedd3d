// Projects given to the program on the command line: a sound project opens, damaged or
// foreign ones are refused with their message and a non-zero exit status.
#include <cstdlib>
#include <filesystem>

#include "project/project_test_support.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "support/run_tool.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

namespace fs = std::filesystem;

// Each test starts with a real five-frame clip and a project of it, saved by the library in this
// process. The program then runs as a child process on that project, so a test sees just its exit
// status, its error output and the files it writes.
class ProjectFromTheCommandLine : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // A missing ffmpeg fails the test, while a program that was not built merely skips it.
    // ASSERT_TRUE returns from SetUp at once, so no clip is attempted without the tool.
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
    if (!fs::exists(program())) GTEST_SKIP() << "the program is not built";
    clip_ = media_.file("clip.avi");
    const auto made = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                                "-frames:v", "5", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip_});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The project is made here through the synthetic reader under the real file's name;
    // the program reopens it with its own readers.
    SyntheticMedia m;
    m.frames = 5;
    m.rate = 25;
    synthetic_files()[clip_] = m;
    auto edit = make_edit();
    ASSERT_EQ(load_file(*edit, clip_, 0, load_context_), 1);
    // Both ends belong to the selection: 1 to 3 means frames 1, 2 and 3, which the writing tests
    // expect as three output frames.
    edit->image().select_start = 1;
    edit->image().select_end = 3;
    project_ = media_.file("p.zfp");
    ASSERT_EQ(save(*edit, project_), 1);
  }

  // ZENFIR_TEST_BIN names a folder, not the executable, since /zenfir is appended in both cases.
  // Without it the folder of the running test binary is used, found through the Linux link
  // /proc/self/exe.
  static std::string program() {
    const char* bin = std::getenv("ZENFIR_TEST_BIN");
    return (bin ? std::string(bin) : fs::read_symlink("/proc/self/exe").parent_path().string()) + "/zenfir";
  }

  ToolResult run(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{program(), file, "-q"};
    argv.insert(argv.end(), more.begin(), more.end());
    return run_tool(argv, {"ZENFIR_HOME=" + home_.path().string(), "QT_QPA_PLATFORM=offscreen",
                                              "DISPLAY", "WAYLAND_DISPLAY"});
  }

  TempDir home_;
  TempDir media_;
  std::string clip_;
  std::string project_;
};

TEST_F(ProjectFromTheCommandLine, ASoundProjectOpens) {
  const auto result = run(project_);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find(message(kStrNotSupported)), std::string::npos) << result.err;
}

// The frames' pictures, decoded to one format, one checksum line per frame.
std::vector<std::string> frame_sums(const std::string& path) {
  const auto r = run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> sums;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A framemd5 line is a list of comma-separated fields with the checksum last, and header lines
    // start with #. Keeping just the part after the last comma drops the timestamps, so source
    // frame 1 can equal output frame 0.
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
    // npos + 1 wraps to 0, so without this break a last line without a newline would send the loop
    // back to the start for good.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return sums;
}

TEST_F(ProjectFromTheCommandLine, WritingTheProjectGivesExactlyTheSelectedFrames) {
  const std::string out = media_.file("out.avi");
  const auto result = run(project_, {"-o", out});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> source = frame_sums(clip_);
  ASSERT_EQ(source.size(), 5u);
  EXPECT_EQ(frame_sums(out), std::vector<std::string>(source.begin() + 1, source.begin() + 4));
}

// Edit resume at start-up: the stored edit is there for a command line without a file.
TEST_F(ProjectFromTheCommandLine, TheResumeFileIsLoadedAtStartUp) {
  write_file(home_.path() / "zenfir.ini", "[system]\neditresume=1\n");
  fs::copy_file(project_, home_.path() / "zenfir.zfp");
  const std::string out = media_.file("resumed.avi");
  // run() is not used here because it always puts a file on the command line; this start must have
  // none for the resume file to count.
  const auto result = run_tool({program(), "-o", out, "-q"}, {"ZENFIR_HOME=" + home_.path().string(),
                                                              "QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> source = frame_sums(clip_);
  ASSERT_EQ(source.size(), 5u);
  EXPECT_EQ(frame_sums(out), std::vector<std::string>(source.begin() + 1, source.begin() + 4));
  // The resumed project is not a recent file.
  EXPECT_EQ(read_file(home_.path() / "zenfir.ini").find("p.zfp"), std::string::npos);
}

TEST_F(ProjectFromTheCommandLine, DamagedProjectsAreRefused) {
  const std::string good = read_file(project_);
  struct Case {
    const char* what;
    std::string bytes;
    int message;
  };
  std::string foreign = good;
  // Bytes 27 to 30 hold the version inside the header text. The replacement is equally long, so
  // everything after it stays at its offset and the version is the sole difference.
  foreign.replace(27, 4, "0.17");
  const std::vector<Case> cases = {
      {"truncated in the record", good.substr(0, 700), kStrNotSupported},
      {"truncated before the trailer", good.substr(0, good.size() - 10), kStrNotSupported},
      {"another version", foreign, kStrNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = media_.file("damaged.zfp");
    write_file(path, c.bytes);
    const auto result = run(path);
    EXPECT_NE(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find(message(c.message)), std::string::npos) << result.err;
  }
}

TEST_F(ProjectFromTheCommandLine, AMissingSourceEndsTheRunWithoutWaitingForAnAnswer) {
  // The clip is removed after SetUp has saved the project, so the project itself is intact and the
  // missing source is the one thing wrong.
  fs::remove(clip_);
  const auto result = run(project_);
  EXPECT_NE(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find(message(kStrSourceMissing)), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zenfir::test
