// The batch window on a real X display (Xvfb, no window manager): it comes up with its
// title and jobs, is kept as a screenshot in test-artifacts/ of the build tree, and Esc
// closes it (and with it the program showing it).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batch/batch_jobs_fixture.h"
#include "output/batch_notify.h"
#include "output/batch_run.h"
#include "support/required_tools.h"
#include "support/screen_run.h"

namespace zenfir::test {
namespace {

namespace fs = std::filesystem;

TEST_F(BatchJobs, TheWindowOnARealDisplay) {
  ASSERT_TRUE(tools_present({"xvfb-run", "xdotool", "import", "timeout"}));
  make_jobs(dir_.path(), {0, 1, 2, 3}, {3});
  {
    // Job 1 finished, to show its mark.
    BatchList list(dir_.path());
    list.load("");
    BatchNotifier notifier(dir_.path());
    BatchHooks h;
    h.load_job = [](File& job) { return job.path().filename() == "batch1.zfp"; };
    h.write_output = [] { return 1; };
    batch_run(list, notifier, h, false);
  }
  const fs::path shots = fs::path(test_bin_dir()).parent_path() / "test-artifacts";
  fs::create_directories(shots);
  const fs::path shot = shots / "batch_window_xvfb.png";
  fs::remove(shot);
  const std::string script = R"sh(
set -u
"$SHOT" "$JOBS" &
pid=$!
# Found by process, not by name: the tests' locale names a language that need not be
# installed, and xdotool then cannot match a Japanese name.
wid=$(timeout 20 xdotool search --sync --onlyvisible --pid $pid | head -1)
[ -n "$wid" ] || { echo "nowindow=1"; kill $pid; exit 1; }
sleep 1
echo "title=$(xdotool getwindowname $wid)"
eval $(xdotool getwindowgeometry --shell $wid)
echo "size=${WIDTH}x${HEIGHT}"
import -window root "$PNG"
xdotool windowfocus $wid; sleep 0.3
xdotool key --window $wid Escape
timeout 10 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done"
kill -0 $pid 2>/dev/null && { echo "stillrunning=1"; kill $pid; }
wait $pid
echo "exit=$?"
)sh";
  const ToolResult run = run_tool(
      {"timeout", "120", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script},
      {std::string("SHOT=") + ZENFIR_BATCH_WINDOW_SHOT, "JOBS=" + dir_.path().string(), "PNG=" + shot.string(),
       "QT_QPA_PLATFORM=xcb"});
  ASSERT_EQ(test::value_of(run.out, "nowindow"), "") << run.out << run.err;
  EXPECT_EQ(test::value_of(run.out, "title"), "バッチ出力リスト") << run.out << run.err;
  EXPECT_NE(test::value_of(run.out, "size"), "") << run.out;
  EXPECT_TRUE(fs::exists(shot)) << shot;
  EXPECT_EQ(test::value_of(run.out, "stillrunning"), "") << "Esc closes the window";
  EXPECT_EQ(test::value_of(run.out, "exit"), "0") << run.out << run.err;
}

}  // namespace
}  // namespace zenfir::test
