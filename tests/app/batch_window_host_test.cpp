// The batch window on screen (offscreen): modeless, live with the other instances' notes,
// taking dropped projects, its controls following the list's state, the run's waits
// abortable from it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "batch/batch_jobs_fixture.h"
#include "gui/gui_fixture.h"
#include "output/batch_notify.h"
#include "platform/file.h"
#include "resources/resource_ids.h"
#include "ui/batch_window_host.h"

namespace zenfir::test {
namespace {

using gui::test::pump;
using gui::test::pump_until;

// Finds the widget by its object name, so id 12 would look up "control_12". The result is null
// when no child of the dialog carries that name, and callers use it unchecked.
QWidget* control(const BatchWindowHost& host, int id) {
  return host.dialog()->findChild<QWidget*>(QStringLiteral("control_%1").arg(id));
}
// The cast gives null when the control with that id is of another widget class, so the ids passed
// to these two helpers must match the type.
QListWidget* jobs(const BatchWindowHost& host) { return qobject_cast<QListWidget*>(control(host, kCtlBatchJobs)); }
QPushButton* button(const BatchWindowHost& host, int id) { return qobject_cast<QPushButton*>(control(host, id)); }

// A note as another instance (another process) posts it.
void note_from_another_instance(const std::filesystem::path& folder, int number) {
  // Adding 100000 keeps the first number different from this process's own id: with process id
  // 4321 and job 5 the note reads "104321 5" and a newline.
  const std::string text = std::to_string(getpid() + 100000) + " " + std::to_string(number) + "\n";
  // ASSERT_TRUE returns from the enclosing function, which is why this helper must return void. A
  // failed write marks the test as failed but leaves only this helper.
  ASSERT_TRUE(write_file_atomically(folder / kBatchNotifyFileName, std::string_view(text)));
}

// Filled by the lambdas that setup() builds, which keep a reference to it. Each test declares it
// before the host, so it is destroyed after the host and the hooks never outlive it.
struct Recorded {
  std::vector<std::string> loaded;
  // One entry per call of the running hook, so a complete run leaves true, then false.
  std::vector<bool> running;
  int aborts = 0;
  int closed = 0;
};

class BatchWindowOnScreen : public BatchJobs {
 protected:
  void SetUp() override {
    BatchJobs::SetUp();
    // Qt needs its application object before the first widget exists, and every test of this
    // fixture builds a dialog.
    gui::test::application();
  }
  BatchWindowSetup setup(Recorded& r) {
    BatchWindowSetup s;
    s.folder = dir_.path();
    s.delete_finished = false;
    // Nothing is loaded; the file name is noted and success reported, so a test can check which
    // jobs were reached and in what order.
    s.run_hooks.load_job = [&r](File& job) {
      r.loaded.push_back(job.path().filename().string());
      return true;
    };
    s.run_hooks.write_output = [] { return 1; };
    // Waiting by pumping events keeps the window alive during a run. Without it a timer or a click
    // on the abort button could not be handled until the wait was over.
    s.run_hooks.pause = [](int ms) { pump(ms); };
    s.hooks.running = [&r](bool on) { r.running.push_back(on); };
    s.hooks.abort_output = [&r] { ++r.aborts; };
    s.closed = [&r] { ++r.closed; };
    return s;
  }
};

// Each row is one control and each idle column sets a single flag, which shows the flag that
// enables it. The delete-all button, for example, is true only under listed: a selection or a
// pending job alone does not enable it.
TEST(BatchWindowControls, FollowTheListsState) {
  const struct {
    int id;
    bool idle_nothing, idle_selected, idle_listed, idle_pending, running;
  } cases[] = {
      {kCtlBatchUp, false, true, false, false, false},       {kCtlBatchDown, false, true, false, false, false},
      {kCtlBatchDelete, false, true, false, false, false},   {kCtlBatchOutput, false, true, false, false, false},
      {kCtlBatchDeleteAll, false, false, true, false, false}, {kCtlBatchStart, false, false, false, true, false},
      {kCtlBatchAdd, true, true, true, true, false},         {kCtlBatchEndAction, true, true, true, true, false},
      {kCtlBatchJobs, true, true, true, true, false},        {kCtlBatchAbort, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(batch_control_enabled(c.id, {}), c.idle_nothing);
    EXPECT_EQ(batch_control_enabled(c.id, {.selected = true}), c.idle_selected);
    EXPECT_EQ(batch_control_enabled(c.id, {.listed = true}), c.idle_listed);
    EXPECT_EQ(batch_control_enabled(c.id, {.pending = true}), c.idle_pending);
    // All four flags are set, so this column also shows that running overrides the rest: the start
    // button stays disabled although a job is pending.
    EXPECT_EQ(batch_control_enabled(c.id, {true, true, true, true}), c.running);
  }
}

TEST_F(BatchWindowOnScreen, IsModelessAndShowsWhatOtherInstancesChange) {
  make_jobs(dir_.path(), {0, 1});
  Recorded r;
  BatchWindowHost host(setup(r));
  host.show();
  ASSERT_TRUE(pump_until([&] { return host.visible(); }));
  EXPECT_FALSE(host.dialog()->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the program's loop keeps running";
  EXPECT_EQ(host.dialog()->windowTitle(), QStringLiteral("バッチ出力リスト"));
  ASSERT_EQ(jobs(host)->count(), 2);
  EXPECT_FALSE(button(host, kCtlBatchAbort)->isEnabled());
  EXPECT_TRUE(button(host, kCtlBatchStart)->isEnabled());
  EXPECT_FALSE(button(host, kCtlBatchUp)->isEnabled()) << "nothing selected";
  jobs(host)->setCurrentRow(1);
  EXPECT_TRUE(button(host, kCtlBatchUp)->isEnabled());

  // Another instance adds job 5, then deletes job 0.
  make_jobs(dir_.path(), {5});
  // The note comes after the job file is in place, because it is what makes the window read the
  // folder again. The same order holds for the removal below.
  note_from_another_instance(dir_.path(), 5);
  // The note is picked up through the event loop, so the count changes some time later and has to
  // be waited for.
  ASSERT_TRUE(pump_until([&] { return jobs(host)->count() == 3; })) << jobs(host)->count();
  EXPECT_EQ(jobs(host)->item(2)->text(), QStringLiteral("out5.avi"));
  std::filesystem::remove(batch_job_path(dir_.path(), 0));
  note_from_another_instance(dir_.path(), 0);
  ASSERT_TRUE(pump_until([&] { return jobs(host)->count() == 2; }));
  EXPECT_EQ(jobs(host)->item(0)->text(), QStringLiteral("out1.avi"));

  // A note whose number is not a job's reads the list again and changes nothing else.
  ASSERT_TRUE(write_file_atomically(dir_.path() / kBatchNotifyFileName, std::string_view("1 4000\n")));
  // A fixed wait, since the count is already 2 and waiting for that value would return at once
  // without giving the note time to act.
  pump(200);
  EXPECT_EQ(jobs(host)->count(), 2);

  host.close();
  EXPECT_FALSE(host.visible());
  EXPECT_EQ(r.closed, 1);
  EXPECT_TRUE(r.loaded.empty());
}

TEST_F(BatchWindowOnScreen, DroppedProjectsBecomeJobsAndOtherFilesDoNot) {
  TempDir elsewhere;
  make_jobs(elsewhere.path(), {7});  // a project outside the job folder
  Recorded r;
  BatchWindowHost host(setup(r));
  host.show();
  EXPECT_EQ(jobs(host)->count(), 0);
  EXPECT_FALSE(button(host, kCtlBatchStart)->isEnabled());

  // The drag and drop events only point to this object, so it must live until both have been
  // delivered.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(batch_job_path(elsewhere.path(), 7).string())),
                QUrl::fromLocalFile(QString::fromStdString(clip_)),
                QUrl::fromLocalFile(QString::fromStdString(elsewhere.file("missing.zfp")))});
  const QPoint at = jobs(host)->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers synchronously, so the list can be checked straight after the drop without
  // pumping.
  QCoreApplication::sendEvent(host.dialog(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(host.dialog(), &drop);
  ASSERT_EQ(jobs(host)->count(), 1) << "only the project is a job";
  EXPECT_EQ(jobs(host)->item(0)->text(), QStringLiteral("out7.avi"));
  // The project was number 7 in its own folder but takes number 0 in the empty job folder, while
  // its list text still names out7.avi.
  EXPECT_TRUE(std::filesystem::exists(batch_job_path(dir_.path(), 0)));
  EXPECT_TRUE(button(host, kCtlBatchStart)->isEnabled());
  EXPECT_EQ(host.drop({clip_}), 0);
}

TEST_F(BatchWindowOnScreen, ARunDisablesEverythingButTheAbortAndEnablesThemAfter) {
  make_jobs(dir_.path(), {0, 1});
  Recorded r;
  BatchWindowSetup s = setup(r);
  std::vector<std::pair<bool, bool>> seen;  // start, abort enabled while writing
  // The hook below is built before the host it inspects, so it goes through this pointer, which
  // must be set before the start button is clicked.
  BatchWindowHost* host_seen = nullptr;
  s.run_hooks.write_output = [&] {
    pump(20);
    seen.emplace_back(button(*host_seen, kCtlBatchStart)->isEnabled(), button(*host_seen, kCtlBatchAbort)->isEnabled());
    EXPECT_FALSE(control(*host_seen, kCtlBatchJobs)->isEnabled());
    EXPECT_FALSE(control(*host_seen, kCtlBatchEndAction)->isEnabled());
    EXPECT_FALSE(control(*host_seen, kCtlBatchDeleteFinished)->isEnabled());
    // The hook is not told which job is being written, so the marker is accepted on either row.
    EXPECT_TRUE(jobs(*host_seen)->item(0)->text().startsWith(QStringLiteral("-> ")) ||
                jobs(*host_seen)->item(1)->text().startsWith(QStringLiteral("-> ")));
    // Closing during the run only hides the window.
    host_seen->close();
    EXPECT_EQ(r.closed, 0);
    return 1;
  };
  BatchWindowHost host(std::move(s));
  host_seen = &host;
  host.show();
  // The whole run takes place inside click(), so its results can be checked on the next line.
  button(host, kCtlBatchStart)->click();
  EXPECT_EQ(r.loaded, (std::vector<std::string>{"batch0.zfp", "batch1.zfp"}));
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
  EXPECT_EQ(r.running, (std::vector<bool>{true, false}));
  EXPECT_FALSE(host.running());
  EXPECT_FALSE(button(host, kCtlBatchAbort)->isEnabled());
  EXPECT_TRUE(control(host, kCtlBatchJobs)->isEnabled());
  EXPECT_TRUE(control(host, kCtlBatchDeleteFinished)->isEnabled());
  EXPECT_FALSE(button(host, kCtlBatchStart)->isEnabled()) << "nothing pending";
  EXPECT_EQ(host.dialog()->findChild<QLabel*>(QStringLiteral("control_%1").arg(kCtlBatchStatus))->text(),
            QStringLiteral("すべて正常に終了しました"));
  // Finished jobs stay listed with a mark because setup() turns delete_finished off.
  EXPECT_EQ(jobs(host)->item(0)->text(), QStringLiteral("○ out0.avi"));
  EXPECT_EQ(r.closed, 0);
  host.show();
  EXPECT_TRUE(host.visible());
}

TEST_F(BatchWindowOnScreen, QuittingAtTheEndClosesTheWindowFirst) {
  make_jobs(dir_.path(), {0});
  Recorded r;
  BatchWindowSetup s = setup(r);
  int quits = 0;
  s.hooks.end.quit = [&](std::optional<PowerAction> then) {
    EXPECT_FALSE(then);
    ++quits;
  };
  BatchWindowHost host(std::move(s));
  host.show();
  // Chosen before the start, as this box is disabled while a run is on.
  qobject_cast<QComboBox*>(control(host, kCtlBatchEndAction))->setCurrentIndex(4);  // "Zenfirを終了"
  button(host, kCtlBatchStart)->click();
  EXPECT_EQ(r.loaded, (std::vector<std::string>{"batch0.zfp"}));
  EXPECT_EQ(quits, 1);
  // Unlike a close during a run, which leaves this count at 0, quitting at the end reports the
  // window as closed.
  EXPECT_EQ(r.closed, 1);
  EXPECT_FALSE(host.visible());
}

TEST_F(BatchWindowOnScreen, TheWaitForAnotherInstanceEndsWithTheAbortButton) {
  make_jobs(dir_.path(), {0});
  // Another instance writes job 0 and holds its lock.
  auto held = BatchJobLock::take(batch_job_path(dir_.path(), 0));
  ASSERT_TRUE(held);
  Recorded r;
  BatchWindowHost host(setup(r));
  host.show();
  // The timer must be set before the click on the start button, which does not return until the
  // run ends. It fires while the pause hook pumps events.
  QTimer::singleShot(300, [&] { button(host, kCtlBatchAbort)->click(); });
  const auto started = std::chrono::steady_clock::now();
  button(host, kCtlBatchStart)->click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The abort comes after about 0.3 seconds, so the limit leaves room for a slow machine and still
  // lies below one full wait.
  EXPECT_LT(seconds, 3.0) << "a whole wait is five seconds";
  EXPECT_EQ(r.aborts, 1);
  EXPECT_TRUE(r.loaded.empty());
  EXPECT_FALSE(host.running());
  EXPECT_EQ(host.dialog()->findChild<QLabel*>(QStringLiteral("control_%1").arg(kCtlBatchStatus))->text(),
            QStringLiteral("[開始]ボタンを押すとバッチ出力を開始します"));
  // The job was never loaded and is still pending, so a new run can be started.
  EXPECT_TRUE(button(host, kCtlBatchStart)->isEnabled());
}

}  // namespace
}  // namespace zenfir::test
