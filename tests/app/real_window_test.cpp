// The program in a real window under Xvfb (no window manager): its title for a file, the
// arrow keys stepping, a selection made with Shift that survives closing the window with
// edit resume on and is what the resumed edit writes. Screenshots are kept in
// test-artifacts/ of the build tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "support/screen_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// Three runs of the program share one ZENFIR_HOME and must keep their order: the first selects
// frames in the window and quits, the second starts without a file and has to find that edit
// again, and the third writes it out with no window on a screen. Each step checks what the one
// before it left in the home folder, so the folder must not be recreated in between.
TEST(RealWindow, TitleKeysZoomAndAResumedSelection) {
  ASSERT_TRUE(test::tools_present({"ffmpeg", "ffprobe", "xvfb-run", "xdotool", "import", "timeout"}));
  test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  // Twenty uncompressed frames: the picture data is stored without loss, which lets the end of the
  // test compare frame hashes for equality, and the count is the 20 in every expected title.
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                    "-frames:v", "20", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program starts and can read it.
  std::ofstream(home / "zenfir.ini") << "[system]\neditresume=1\n";
  const fs::path shots = test::artifacts();

  // Keys go through the X server (XTEST) to the focused window, as a user's would.
  const std::string script = R"sh(
set -u
"$ZENFIR" "$CLIP" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name 'clip.avi' | head -1)
[ -n "$wid" ] || { echo "nowindow=1"; kill $pid; exit 1; }
sleep 0.5
echo "title_open=$(xdotool getwindowname $wid)"
xdotool windowfocus $wid; sleep 0.5
import -window root "$SHOTS/window_100.png"
xdotool key Right; sleep 0.3
xdotool key Right; sleep 0.3
xdotool key Right; sleep 0.5
echo "title_step=$(xdotool getwindowname $wid)"
xdotool key shift+Right; sleep 0.3
xdotool key shift+Right; sleep 0.5
echo "title_select=$(xdotool getwindowname $wid)"
xdotool key KP_Add; sleep 1
import -window root "$SHOTS/window_200_selection.png"
xdotool key KP_Subtract; sleep 0.3
xdotool key KP_Subtract; sleep 0.3
xdotool key KP_Subtract; sleep 1
import -window root "$SHOTS/window_25.png"
xdotool key KP_Add; sleep 0.3
xdotool key KP_Add; sleep 0.3
xdotool key KP_Add; sleep 0.3
xdotool key KP_Add; sleep 0.3
xdotool key KP_Add; sleep 1
import -window root "$SHOTS/window_400.png"
# File menu, its last item ("終了").
xdotool mousemove 30 10 click 1; sleep 0.8
xdotool key Up Return
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.2; done"
kill -0 $pid 2>/dev/null && { echo "stillrunning=1"; kill $pid; }
wait $pid
echo "exit=$?"
)sh";
  // The script reports through "key=value" lines on its standard output, which value_of picks out
  // below. The outer limit of 120 seconds ends the run even if one of the script's own waits of 20
  // seconds does not.
  const auto run = test::run_tool(
      {"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script},
      {"ZENFIR=" + test::program_bin_dir() + "/zenfir", "CLIP=" + clip, "SHOTS=" + shots.string(), "ZENFIR_HOME=" + home.string(),
       "QT_QPA_PLATFORM=xcb"});
  // The line is printed only when no window came up, so an empty value is the good case. Without a
  // window none of the later values would mean anything, hence the assert.
  ASSERT_EQ(test::value_of(run.out, "nowindow"), "") << run.out << run.err;
  EXPECT_EQ(test::value_of(run.out, "title_open"), "clip.avi (320,240)  [1/20]  デフォルト") << run.out << run.err;
  // The title counts from 1: three steps right from frame 0 reach frame 3, shown as 4.
  EXPECT_EQ(test::value_of(run.out, "title_step"), "clip.avi (320,240)  [4/20]  デフォルト");
  // Two more steps with Shift held go from frame 3 to frame 5, shown as 6. This makes the
  // selection 3..5 that the last part of the test expects in the written file.
  EXPECT_EQ(test::value_of(run.out, "title_select"), "clip.avi (320,240)  [6/20]  デフォルト");
  EXPECT_EQ(test::value_of(run.out, "stillrunning"), "");
  EXPECT_EQ(test::value_of(run.out, "exit"), "0") << run.out << run.err;
  // Only the presence of the pictures is checked, not what they show.
  for (const char* shot : {"window_100.png", "window_200_selection.png", "window_25.png", "window_400.png"})
    EXPECT_TRUE(fs::exists(shots / shot)) << shot;

  // The next start shows the resumed edit at the frame it was left at.
  const std::string resumed_script = R"sh(
"$ZENFIR" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name 'clip.avi' | head -1)
[ -n "$wid" ] || { echo "nowindow=1"; kill $pid; exit 1; }
sleep 0.8
echo "title_resumed=$(xdotool getwindowname $wid)"
import -window root "$SHOTS/window_resumed.png"
xdotool mousemove 30 10 click 1; sleep 0.8
xdotool key Up Return
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.2; done"
kill $pid 2>/dev/null
wait $pid
echo "exit=$?"
)sh";
  // No CLIP is passed here: the window can only find the file through the home folder. Its title
  // is compared by its beginning alone, because the profile name after it differs from the first
  // run's.
  const auto resumed = test::run_tool(
      {"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", resumed_script},
      {"ZENFIR=" + test::program_bin_dir() + "/zenfir", "SHOTS=" + shots.string(), "ZENFIR_HOME=" + home.string(),
       "QT_QPA_PLATFORM=xcb"});
  // The resumed edit's profile is the temporary copy the project brought ("#temp0").
  EXPECT_EQ(test::value_of(resumed.out, "title_resumed").rfind("clip.avi (320,240)  [6/20]  ", 0), 0u)
      << resumed.out << resumed.err;
  EXPECT_EQ(test::value_of(resumed.out, "exit"), "0") << resumed.out << resumed.err;

  // The resumed edit writes frames 3..5 of the file, exactly.
  const std::string out = dir.file("out.avi");
  // Again no input is named, so what is written has to come from the resumed edit. The offscreen
  // platform needs no X server, so xvfb-run is not used.
  const auto written = test::run_tool({"timeout", "120", test::program_bin_dir() + "/zenfir", "-o", out, "-q"},
                                      {"ZENFIR_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  const auto ours = test::run_tool({"ffmpeg", "-v", "error", "-i", out, "-f", "framemd5", "-"});
  // The end frame of trim is exclusive, so 3 to 6 keeps frames 3, 4 and 5.
  const auto theirs = test::run_tool({"ffmpeg", "-v", "error", "-i", clip, "-vf", "trim=start_frame=3:end_frame=6",
                                      "-f", "framemd5", "-"});
  // Collects the hash column of a framemd5 listing, one entry per frame in file order. Header
  // lines start with '#' and are skipped; a last line without a newline would not be seen.
  auto hashes = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = text.find('\n', pos)) != std::string::npos) {
      const std::size_t start = text.rfind('\n', pos - 1);
      // For the first line there is no earlier newline: start is npos, start + 1 wraps to 0, and
      // the length is then simply pos.
      const std::string line = text.substr(start == std::string::npos ? 0 : start + 1, pos - (start + 1));
      // Only the text after the last comma is kept. The columns before it hold timestamps, which
      // differ between the trimmed clip and a file that starts at 0.
      if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
      // Steps past this newline; otherwise find would return the same position for ever.
      ++pos;
    }
    return out;
  };
  // Checked apart from the comparison, since two empty lists would also be equal.
  EXPECT_EQ(hashes(ours.out).size(), 3u) << ours.out;
  EXPECT_EQ(hashes(ours.out), hashes(theirs.out)) << ours.out << theirs.out;
}

}  // namespace
}  // namespace zenfir
