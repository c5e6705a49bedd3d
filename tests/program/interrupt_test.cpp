// SIGINT, SIGTERM and SIGHUP sent to the running program: an output stops with a file that
// an independent reader reads to its last frame; an idle editor closes as its window would.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "support/child_process.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// A long source: the output is still running when the signal comes.
const std::string& long_source() {
  return e2e::ffmpeg_fixture("interrupt_long.avi",
                             {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "400", "-c:v", "mpeg4",
                              "-q:v", "8", "-g", "250"});
}

// ffprobe's view of the first video stream: the frame count the headers give and the
// frames it decodes.
struct ProbedFrames {
  int header = -1;
  int decoded = -1;
};
ProbedFrames probe_frames(const std::string& path) {
  const auto r = test::run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_frames,nb_read_frames", "-of", "default=nw=1", path});
  ProbedFrames frames;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (value.empty() || value == "N/A") continue;
    if (key == "nb_frames") frames.header = std::stoi(value);
    if (key == "nb_read_frames") frames.decoded = std::stoi(value);
  }
  return frames;
}

std::vector<std::string> headless_env(const fs::path& home) {
  return {"ZENFIR_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy", "DISPLAY",
          "WAYLAND_DISPLAY", "ZENFIR_DEBUG"};
}

class InterruptedOutput : public ::testing::TestWithParam<int> {
 protected:
  test::TempDir home_;
};

TEST_P(InterruptedOutput, ClosesAReadableFileAndExitsNonZero) {
  const int signal_number = GetParam();
  const std::string& source = long_source();
  ASSERT_FALSE(source.empty());
  const fs::path output = home_.path() / "out.avi";
  const fs::path err = home_.path() / "err.txt";
  test::ChildProcess program({e2e::zenfir_program(), "-q", source, "-o", output.string()},
                             headless_env(home_.path()), home_.path() / "out.txt", err);
  ASSERT_TRUE(program.started());
  // Well into the output: several write units on disk.
  ASSERT_TRUE(test::wait_until([&] { return size_of(output) > (24u << 20); }, 60s))
      << test::read_file(err);
  ASSERT_TRUE(program.send(signal_number));
  const int status = program.wait(60s);
  EXPECT_EQ(status, 128 + signal_number) << test::read_file(err);
  EXPECT_FALSE(program.ended_by_signal()) << "the program did not end in order";

  const ProbedFrames frames = probe_frames(output.string());
  EXPECT_GT(frames.decoded, 0);
  EXPECT_LT(frames.decoded, 10000) << "the output was not interrupted";
  EXPECT_EQ(frames.decoded, frames.header) << "the headers do not describe the frames written";
  // The settings were written at the orderly end.
  EXPECT_TRUE(fs::exists(home_.path() / "zenfir.ini"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedOutput, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

TEST(InterruptedTwice, TheSecondSignalEndsAtOnce) {
  test::TempDir home;
  const std::string& source = long_source();
  ASSERT_FALSE(source.empty());
  const fs::path output = home.path() / "out.avi";
  test::ChildProcess program({e2e::zenfir_program(), "-q", source, "-o", output.string()},
                             headless_env(home.path()), home.path() / "out.txt", home.path() / "err.txt");
  ASSERT_TRUE(test::wait_until([&] { return size_of(output) > (8u << 20); }, 60s));
  // Two different signals: a second SIGINT could merge with a first one not yet delivered.
  ASSERT_TRUE(program.send(SIGINT));
  ASSERT_TRUE(program.send(SIGTERM));
  const int status = program.wait(30s);
  // Whichever of the two the system delivers second ends the process.
  EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status;
  EXPECT_TRUE(program.ended_by_signal());
}

// CPU time of a process so far (utime + stime, in clock ticks).
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// An X server of its own for the editor with a window.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& folder)
      : server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"}, {},
                folder / "xvfb.out", folder / "xvfb.err"),
        out_(folder / "xvfb.out") {
    test::wait_until([&] { return !number().empty(); }, 20s);
  }
  std::string name() const { return number().empty() ? std::string() : ":" + number(); }

 private:
  std::string number() const {
    std::string text = test::read_file(out_);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  test::ChildProcess server_;
  fs::path out_;
};

struct EditorRun {
  const char* name;
  int signal_number;
  std::vector<std::string> extra_args;
};
void PrintTo(const EditorRun& run, std::ostream* out) { *out << run.name; }

class InterruptedEditor : public ::testing::TestWithParam<EditorRun> {};

TEST_P(InterruptedEditor, SavesTheResumeProjectAndTheSettings) {
  const int signal_number = GetParam().signal_number;
  ASSERT_TRUE(test::tools_present({"Xvfb", "ffprobe"}));
  test::TempDir home;
  VirtualDisplay display(home.path());
  ASSERT_FALSE(display.name().empty()) << test::read_file(home.path() / "xvfb.err");
  const std::string& source = e2e::ffmpeg_fixture(
      "interrupt_short.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "mpeg4"});
  ASSERT_FALSE(source.empty());
  // Edit resume on, and the discard question on: neither may hold the close up.
  test::write_file(home.path() / "zenfir.ini", "[system]\neditresume=1\nclosedialog=1\n");
  std::vector<std::string> argv{e2e::zenfir_program()};
  argv.insert(argv.end(), GetParam().extra_args.begin(), GetParam().extra_args.end());
  argv.push_back(source);
  test::ChildProcess program(argv,
                             {"ZENFIR_HOME=" + home.path().string(), "DISPLAY=" + display.name(),
                              "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY"},
                             home.path() / "out.txt", home.path() / "err.txt");
  ASSERT_TRUE(program.started());
  // Idle: started, the file loaded, and no processor time used for a while.
  std::this_thread::sleep_for(1s);
  long before = -2;
  ASSERT_TRUE(test::wait_until(
      [&] {
        const long now = cpu_ticks(program.pid());
        const bool still = now == before;
        before = now;
        if (!still) std::this_thread::sleep_for(400ms);
        return still;
      },
      60s));
  ASSERT_TRUE(program.running()) << test::read_file(home.path() / "err.txt");
  ASSERT_TRUE(program.send(signal_number));
  const int status = program.wait(30s);
  EXPECT_EQ(status, 128 + signal_number) << test::read_file(home.path() / "err.txt");
  EXPECT_FALSE(program.ended_by_signal());
  EXPECT_TRUE(fs::exists(home.path() / "zenfir.zfp")) << "no edit-resume project";
  const std::string ini = test::read_file(home.path() / "zenfir.ini");
  EXPECT_NE(ini.find("[edit]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("file=" + source), std::string::npos) << ini;
}

// With a window an unknown option is only reported: the editor still opens the file and runs.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedEditor,
                         ::testing::Values(EditorRun{"Sigint", SIGINT, {}}, EditorRun{"Sigterm", SIGTERM, {}},
                                           EditorRun{"Sighup", SIGHUP, {}},
                                           EditorRun{"AfterAnUnknownOption", SIGTERM, {"--bogus"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenfir
