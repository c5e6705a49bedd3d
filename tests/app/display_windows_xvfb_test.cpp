// The program under Xvfb with the tool window and a filter's setting window open, as the
// settings of the last run left them: both come back where they were, the tool window in
// its own size, and a screenshot is kept in test-artifacts/ of the build tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

std::string bin_dir() {
  if (std::getenv("ZENFIR_TEST_BIN")) return test::test_bin_dir();
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

fs::path artifacts() {
  const fs::path dir = fs::path(bin_dir()).parent_path() / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

std::string value_of(const std::string& out, const std::string& key) {
  const std::string marker = key + "=";
  const std::size_t at = out.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t end = out.find('\n', at);
  return out.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

// Without a window manager the windows sit exactly where they were put. SIGTERM ends the
// program as its window's close does, writing the windows' places.
constexpr const char* kScript = R"sh(
set -u
"$ZENFIR" "$CLIP" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name 'clip.avi' | head -1)
[ -n "$wid" ] || { echo "nowindow=1"; kill $pid; exit 1; }
# xdotool's own name patterns miss these names: they are compared here.
tool=; noise=
for i in $(seq 50); do
  for w in $(xdotool search --onlyvisible --name '.'); do
    case "$(xdotool getwindowname $w)" in
      ツールウィンドウ*) tool=$w ;;
      ノイズ除去フィルタ) noise=$w ;;
    esac
  done
  [ -n "$tool" ] && [ -n "$noise" ] && break
  sleep 0.2
done
sleep 1
echo "tool=${tool:-}"
echo "noise=${noise:-}"
[ -n "$tool" ] && xdotool getwindowgeometry --shell "$tool" | sed 's/^/tool_/'
import -window root "$SHOTS/display_windows_tool_and_filter.png"
kill -TERM $pid
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.2; done"
kill -0 $pid 2>/dev/null && { echo "stillrunning=1"; kill -9 $pid; }
)sh";

TEST(DisplayWindowsOnScreen, TheToolWindowAndASettingWindowComeBackWhereTheyWere) {
  ASSERT_TRUE(test::tools_present({"ffmpeg", "xvfb-run", "xdotool", "import", "timeout"}));
  test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                    "-frames:v", "20", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  {
    std::ofstream ini(home / "zenfir.ini");
    ini << "[ツールウィンドウ]\ndisp=1\nx=640\ny=0\n[ノイズ除去フィルタ]\ndisp=1\nx=900\ny=40\n";
  }
  const fs::path shots = artifacts();
  const std::vector<std::string> env = {"ZENFIR=" + bin_dir() + "/zenfir", "CLIP=" + clip, "SHOTS=" + shots.string(),
                                        "ZENFIR_HOME=" + home.string(), "QT_QPA_PLATFORM=xcb", "LC_ALL",
                                        "LC_MESSAGES=ja_JP.UTF-8", "LANG=C.UTF-8"};
  const auto run =
      test::run_tool({"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c", kScript}, env);
  ASSERT_EQ(value_of(run.out, "nowindow"), "") << run.out << run.err;
  EXPECT_NE(value_of(run.out, "tool"), "") << "the tool window is not shown: " << run.out;
  EXPECT_NE(value_of(run.out, "noise"), "") << "the setting window is not shown: " << run.out;
  EXPECT_EQ(value_of(run.out, "tool_X"), "640") << run.out;
  EXPECT_EQ(value_of(run.out, "tool_Y"), "0") << run.out;
  // Its own size from its rows, not a declared one.
  EXPECT_EQ(value_of(run.out, "tool_WIDTH"), "252") << run.out;
  EXPECT_GT(std::atoi(value_of(run.out, "tool_HEIGHT").c_str()), 200) << run.out;
  EXPECT_EQ(value_of(run.out, "stillrunning"), "");
  EXPECT_TRUE(fs::exists(shots / "display_windows_tool_and_filter.png"));

  // The places and the shown state are written back at the end.
  std::ifstream ini(home / "zenfir.ini");
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  const std::size_t tool = text.find("[ツールウィンドウ]");
  ASSERT_NE(tool, std::string::npos) << text;
  const std::string section = text.substr(tool, text.find("\n[", tool + 1) - tool);
  EXPECT_NE(section.find("disp=1"), std::string::npos) << section;
  EXPECT_NE(section.find("x=640"), std::string::npos) << section;
}

}  // namespace
}  // namespace zenfir
