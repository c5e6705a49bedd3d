// The program under Xvfb (no window manager) with the dummy sound driver: the playback
// window opened from the main window's menu item "現在のフレームから再生ウィンドウで
// 再生/停止", playing an ffmpeg-made edit with sound while the process uses well under a
// processor, Esc stopping it where it was. Screenshots are kept in test-artifacts/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/required_tools.h"
#include "support/screen_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// "[p/n]" of a playback title; -1 when there is none.
int title_position(const std::string& title) {
  std::smatch m;
  if (!std::regex_search(title, m, std::regex("\\[([0-9]+)/([0-9]+)\\]"))) return -1;
  return std::stoi(m[1]);
}

TEST(PlaybackRealWindow, OpenedFromTheMenuPlaysAndEscStops) {
  ASSERT_TRUE(test::tools_present({"ffmpeg", "xvfb-run", "xdotool", "import", "timeout"}));
  test::TempDir dir;
  const std::string clip = dir.file("clip.mp4");
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
                                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-ac",
                                    "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a",
                                    "aac", clip});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  const fs::path shots = test::artifacts();

  // The menu is walked with the mouse at the places the menus take on this screen:
  // "編集", its last entry "基本機能", and in that the play item (second last).
  const std::string script = R"sh(
set -u
"$ZENFIR" "$CLIP" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name 'clip.mp4' | head -1)
[ -n "$wid" ] || { echo "nowindow=1"; kill -9 $pid; exit 1; }
sleep 1
xdotool windowfocus $wid; sleep 0.3
xdotool mousemove 183 10 click 1; sleep 0.8
xdotool mousemove 220 593; sleep 1
xdotool mousemove 600 593; sleep 0.3
xdotool mousemove 680 762; sleep 0.5
import -window root "$SHOTS/playback_menu.png"
xdotool click 1
# Found among the program's windows by its name as the window system shows it: the tests'
# locale names a language that need not be installed, and xdotool's own name search then
# cannot match a Japanese name.
pw=""
for i in $(seq 50); do
  for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
    case "$(xdotool getwindowname $w)" in 再生ウィンドウ*) pw=$w ;; esac
  done
  [ -n "$pw" ] && break
  sleep 0.2
done
[ -n "$pw" ] || { echo "noplayback=1"; import -window root "$SHOTS/playback_missing.png"; kill -9 $pid; exit 1; }
sleep 1
echo "title_first=$(xdotool getwindowname $pw)"
c0=$(awk '{print $14+$15}' /proc/$pid/stat)
sleep 3
c1=$(awk '{print $14+$15}' /proc/$pid/stat)
echo "cpu_ticks=$((c1-c0))"
echo "clk_tck=$(getconf CLK_TCK)"
echo "title_playing=$(xdotool getwindowname $pw)"
import -window root "$SHOTS/playback_window.png"
xdotool windowfocus $pw; sleep 0.2
xdotool key Escape; sleep 0.6
echo "title_stopped=$(xdotool getwindowname $pw)"
sleep 1
echo "title_later=$(xdotool getwindowname $pw)"
import -window root "$SHOTS/playback_stopped.png"
# File menu of the main window, its last item ("終了").
xdotool windowfocus $wid; sleep 0.3
xdotool mousemove 30 10 click 1; sleep 0.8
xdotool key Up Return
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.2; done"
kill -0 $pid 2>/dev/null && { echo "stillrunning=1"; kill -9 $pid; }
wait $pid
echo "exit=$?"
)sh";
  const auto run = test::run_tool(
      {"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c", script},
      {"ZENFIR=" + test::program_bin_dir() + "/zenfir", "CLIP=" + clip, "SHOTS=" + shots.string(), "ZENFIR_HOME=" + home.string(),
       "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy", "LANG=C.UTF-8", "LC_ALL"});
  ASSERT_EQ(test::value_of(run.out, "nowindow"), "") << run.out << run.err;
  ASSERT_EQ(test::value_of(run.out, "noplayback"), "") << run.out << run.err;
  // 300 frames at 30 fps: after about a second and after about four.
  const int first = title_position(test::value_of(run.out, "title_first"));
  const int playing = title_position(test::value_of(run.out, "title_playing"));
  EXPECT_GT(first, 10) << run.out;
  EXPECT_LT(first, 80) << run.out;
  EXPECT_GT(playing, first + 60) << run.out;
  EXPECT_NE(test::value_of(run.out, "title_playing").find("/300]"), std::string::npos) << run.out;
  // Esc stopped it where it was: the title no longer moves and is not back at the start.
  const int stopped = title_position(test::value_of(run.out, "title_stopped"));
  EXPECT_GE(stopped, playing) << run.out;
  EXPECT_EQ(test::value_of(run.out, "title_later"), test::value_of(run.out, "title_stopped")) << run.out;
  // A playing window waits between frames instead of spinning: far below one processor.
  const double ticks = std::stod("0" + test::value_of(run.out, "cpu_ticks"));
  const double tck = std::stod("0" + test::value_of(run.out, "clk_tck"));
  ASSERT_GT(tck, 0) << run.out;
  const double cores = ticks / tck / 3.0;
  std::printf("playback of 320x240 H.264 at 30 fps: %.2f of a processor\n", cores);
  EXPECT_LT(cores, 0.6) << run.out;
  EXPECT_EQ(test::value_of(run.out, "stillrunning"), "");
  EXPECT_EQ(test::value_of(run.out, "exit"), "0") << run.out << run.err;
  for (const char* shot : {"playback_menu.png", "playback_window.png", "playback_stopped.png"})
    EXPECT_TRUE(fs::exists(shots / shot)) << shot;
}

}  // namespace
}  // namespace zenfir
