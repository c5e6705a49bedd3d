// The main window under Xvfb with its menus open, once in English and once in Japanese:
// the title's profile name follows the language, and screenshots of the file, edit and
// view menus and of the context menu are kept in test-artifacts/ of the build tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/required_tools.h"
#include "support/screen_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// The window has no window manager around it: it sits at the screen's top left, its menu
// bar's first title at about (30, 10). With a menu open, Left opens the one before it (it
// never opens a sub-menu, as Right does on a highlighted popup item); from the file
// menu it wraps round to the last.
constexpr const char* kScript = R"sh(
set -u
"$ZENFIR" "$CLIP" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name 'clip.avi' | head -1)
[ -n "$wid" ] || { echo "nowindow=1"; kill $pid; exit 1; }
sleep 0.8
echo "title=$(xdotool getwindowname $wid)"
xdotool windowfocus $wid; sleep 0.3
xdotool mousemove 30 10 click 1; sleep 0.8
import -window root "$SHOTS/menus_${LANGUAGE_NAME}_file.png"
xdotool key Left; sleep 0.3
xdotool key Left; sleep 0.8
import -window root "$SHOTS/menus_${LANGUAGE_NAME}_view.png"
xdotool key Left; sleep 0.3
xdotool key Left; sleep 0.8
import -window root "$SHOTS/menus_${LANGUAGE_NAME}_edit.png"
xdotool key Escape; sleep 0.3
xdotool key Escape; sleep 0.3
xdotool mousemove 160 150 click 3; sleep 0.8
import -window root "$SHOTS/menus_${LANGUAGE_NAME}_context.png"
xdotool key Escape; sleep 0.3
xdotool mousemove 30 10 click 1; sleep 0.8
xdotool key Up Return
timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.2; done"
kill -0 $pid 2>/dev/null && { echo "stillrunning=1"; kill $pid; }
wait $pid
echo "exit=$?"
)sh";

TEST(MenuScreenshots, TheMenusInEnglishAndInJapanese) {
  ASSERT_TRUE(test::tools_present({"ffmpeg", "xvfb-run", "xdotool", "import", "timeout"}));
  test::TempDir dir;
  const std::string clip = dir.file("clip.avi");
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                    "-frames:v", "20", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path shots = test::artifacts();
  struct Case {
    const char* name;
    std::vector<std::string> locale;
    const char* profile;
  };
  const Case cases[] = {
      {"english", {"LC_ALL", "LC_MESSAGES", "LANG=en_US.UTF-8"}, "Default"},
      {"japanese", {"LC_ALL", "LC_MESSAGES=ja_JP.UTF-8", "LANG=C.UTF-8"}, "デフォルト"},
  };
  for (const Case& c : cases) {
    const fs::path home = dir.path() / c.name;
    fs::create_directories(home);
    std::vector<std::string> env = {"ZENFIR=" + test::program_bin_dir() + "/zenfir", "CLIP=" + clip, "SHOTS=" + shots.string(),
                                    "ZENFIR_HOME=" + home.string(), "QT_QPA_PLATFORM=xcb",
                                    std::string("LANGUAGE_NAME=") + c.name};
    env.insert(env.end(), c.locale.begin(), c.locale.end());
    const auto run =
        test::run_tool({"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", kScript}, env);
    ASSERT_EQ(test::value_of(run.out, "nowindow"), "") << c.name << ": " << run.out << run.err;
    EXPECT_EQ(test::value_of(run.out, "title"), std::string("clip.avi (320,240)  [1/20]  ") + c.profile) << c.name;
    EXPECT_EQ(test::value_of(run.out, "stillrunning"), "") << c.name;
    EXPECT_EQ(test::value_of(run.out, "exit"), "0") << c.name << ": " << run.out << run.err;
    for (const char* menu : {"file", "edit", "view", "context"}) {
      const fs::path shot = shots / ("menus_" + std::string(c.name) + "_" + menu + ".png");
      EXPECT_TRUE(fs::exists(shot)) << shot;
    }
  }
}

}  // namespace
}  // namespace zenfir
