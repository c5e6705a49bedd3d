// The batch window: its logic on the dialog slots, and the window itself on screen.

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <filesystem>

#include "batch/batch_jobs_fixture.h"
#include "gui/gui_fixture.h"
#include "platform/gui/dialog_runner.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "ui/batch_window.h"

namespace zenfir::test {
namespace {

// Takes the place of loading and output. load_job notes the job's file name and succeeds, and
// write_output returns 1, which the window shows as a finished job, so written holds the jobs in
// the order they ran. The hooks capture this object, so it must outlive the window that gets them.
struct FakeWindowRun {
  std::vector<std::string> written;
  BatchHooks hooks() {
    BatchHooks h;
    h.load_job = [this](File& job) {
      written.push_back(job.path().filename().string());
      return true;
    };
    h.write_output = [] { return 1; };
    return h;
  }
};

TEST_F(BatchJobs, TheWindowListsMovesRunsAndEnds) {
  make_jobs(dir_.path(), {0, 1, 2});
  FakeWindowRun run;
  BatchWindowHooks hooks;
  std::vector<int> powered;
  hooks.end.power = [&](PowerAction a) {
    powered.push_back(static_cast<int>(a));
    return true;
  };
  int ticks = 0;
  // True for ticks 1 to 9, false at the tenth call. The false ends the countdown, so the power
  // hook must stay uncalled.
  hooks.end.countdown_tick = [&](int) { return ++ticks < 10; };  // cancelled after ten seconds
  BatchWindow window(dir_.path(), run.hooks(), hooks);
  // The order names two of the three jobs. Job 1 is not named and comes after them, giving 2, 0,
  // 1.
  window.open("2,0", false);
  DialogSlots slots;
  window.fill(slots);
  EXPECT_EQ(slots.list[0].items, (std::vector<std::string>{"out2.avi", "out0.avi", "out1.avi"}));
  EXPECT_EQ(slots.combo[0].items.size(), 7u);
  EXPECT_EQ(slots.combo[0].selected, 0);
  EXPECT_EQ(slots.combo[0].items[6], "Zenfirを終了＆ウィンドウズをサスペンド");
  EXPECT_EQ(slots.text[0], "[開始]ボタンを押すとバッチ出力を開始します");
  EXPECT_EQ(slots.check[0], 0);

  // Row 2 holds out1.avi. Moving it up swaps it with out0.avi in row 1, and the selection follows
  // it to row 1.
  slots.list[0].selected = 2;
  ASSERT_TRUE(window.command(kCtlBatchUp, slots));
  EXPECT_EQ(slots.list[0].items, (std::vector<std::string>{"out2.avi", "out1.avi", "out0.avi"}));
  EXPECT_EQ(slots.list[0].selected, 1);
  EXPECT_EQ(window.list().order_text().substr(0, 6), "2,1,0,");

  slots.combo[0].selected = 2;  // hibernate
  ASSERT_TRUE(window.command(kCtlBatchStart, slots));
  // The run follows the order after the move, not the one given to open().
  EXPECT_EQ(run.written, (std::vector<std::string>{"batch2.zfp", "batch1.zfp", "batch0.zfp"}));
  EXPECT_EQ(slots.text[0], "すべて正常に終了しました");
  EXPECT_EQ(slots.list[0].items, (std::vector<std::string>{"○ out2.avi", "○ out1.avi", "○ out0.avi"}));
  EXPECT_EQ(window.last_end(), BatchEndResult::cancelled);
  EXPECT_TRUE(powered.empty());
}

// The window as it looks, kept as an artifact of the test run (ZENFIR_ARTIFACTS, else the
// test's temporary folder) for a look by eye.
TEST_F(BatchJobs, TheWindowOnScreen) {
  gui::test::application();
  gui::install_dialog_runner();
  make_jobs(dir_.path(), {0, 1, 2, 3}, {3});
  {
    // One finished job to show its mark.
    BatchList list(dir_.path());
    list.load("");
    BatchNotifier notifier(dir_.path());
    BatchHooks h;
    // Loading succeeds for batch1.zfp alone, so this is the job that gets the ○ mark. The window
    // below is a new object on the same folder and must find the result there.
    h.load_job = [](File& job) { return job.path().filename() == "batch1.zfp"; };
    h.write_output = [] { return 1; };
    batch_run(list, notifier, h, false);
  }
  FakeWindowRun run;
  BatchWindow window(dir_.path(), run.hooks(), BatchWindowHooks{});
  window.open("1,0,2,3", true);
  DialogSlots slots;
  window.fill(slots);
  const char* folder = std::getenv("ZENFIR_ARTIFACTS");
  const std::filesystem::path artifact =
      std::filesystem::path(folder && *folder ? folder : out_.path().string()) / "batch_window.png";
  bool saved = false;
  QStringList items;
  // run_dialog returns once the dialog is closed, so the look at the window has to run from timers
  // inside its event loop. The function queues itself again every 5 ms until a modal dialog is
  // active, and needs a handle to itself for that.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [&, poll] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) {
      QTimer::singleShot(5, *poll);
      return;
    }
    gui::test::pump(100);
    if (auto* list = d->findChild<QListWidget*>(QStringLiteral("control_%1").arg(kCtlBatchJobs)))
      for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    saved = d->grab().save(QString::fromStdString(artifact.string()));
    // Ends the modal loop. Without this click run_dialog would keep waiting.
    d->findChild<QPushButton*>(QStringLiteral("control_%1").arg(kDialogCancel))->click();
  };
  QTimer::singleShot(0, *poll);
  run_dialog(kDlgBatch, slots, string_text(kStrBatchTitle),
             [&window](int id, DialogSlots& s) { return window.command(id, s); });
  // The runner is shared by the whole test program, so it is taken out again for the tests that
  // follow.
  set_dialog_runner({});
  EXPECT_TRUE(saved) << artifact;
  EXPECT_EQ(items, (QStringList{"○ out1.avi", "out0.avi", "out2.avi", "× [出力ファイル名が指定されていません]"}));
  EXPECT_TRUE(run.written.empty());
}

}  // namespace
}  // namespace zenfir::test
