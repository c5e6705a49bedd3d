// The batch list and its runner over job files made by the engine.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/project_file.h"
#include "engine/engine.h"
#include "output/batch_end.h"
#include "output/batch_jobs.h"
#include "output/batch_notify.h"
#include "output/batch_run.h"
#include "output/save_output.h"
#include "platform/program_folder.h"
#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "tests/batch/batch_jobs_fixture.h"

namespace zenfir::test {
namespace {

TEST(BatchOrder, ParsesTheStoredList) {
  // 99 entries: 0 to 95, then 0, 1 and 2 again. The result must end after the first 96.
  std::string ninety_nine;
  for (int i = 0; i < 99; ++i) ninety_nine += std::to_string(i % 96) + ",";
  std::vector<int> first96;
  for (int i = 0; i < 96; ++i) first96.push_back(i);
  const struct {
    std::string text;
    // Parsing stops at the first entry it can't accept and keeps what came before: "1,96,2" gives
    // only 1, because 96 is out of range and 2 is no longer reached. An empty entry ends the list
    // in the same way, as in "4,,1". Leading zeros don't hide a bad value (0096 is 96), and a
    // number too long for 64 bits gives an empty list.
    std::vector<int> order;
  } cases[] = {
      {"3,1,x", {3, 1}},
      {"  5,2", {5, 2}},
      {"", {}},
      {"95", {95}},
      {"96", {}},
      {"1,96,2", {1}},
      {"1,0096", {1}},
      {"4,,1", {4}},
      {"7;1", {7}},
      {"-1,2", {}},
      {"99999999999999999999", {}},
      {ninety_nine, first96},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_batch_order(c.text), c.order) << c.text;
}

// An empty path is the answer for a number outside 0 to 95, so callers can test the path instead
// of the range.
TEST(BatchOrder, JobPathsExistOnlyBelow96) {
  EXPECT_EQ(batch_job_path("/h", 0), std::filesystem::path("/h/batch0.zfp"));
  EXPECT_EQ(batch_job_path("/h", 95), std::filesystem::path("/h/batch95.zfp"));
  EXPECT_TRUE(batch_job_path("/h", 96).empty());
  EXPECT_TRUE(batch_job_path("/h", -1).empty());
}

// Hooks that load nothing and "write" by the answers given, recording the job order.
struct FakeRun {
  // File names of the jobs in the order batch_run loaded them.
  std::vector<std::string> loaded;
  // Result of the pretended output for a job file name: 1 for written, 0 for failed.
  std::function<int(const std::string& job)> answer = [](const std::string&) { return 1; };
  std::string current;
  // The hooks capture `this`, so the FakeRun must stay in place and outlive every use of them.
  // load_job notes the job in `current`, and write_output, which gets no argument, asks `answer`
  // about that name; this relies on each load coming before its write.
  BatchHooks hooks() {
    BatchHooks h;
    h.load_job = [this](File& job) {
      current = job.path().filename().string();
      loaded.push_back(current);
      return true;
    };
    h.write_output = [this] { return answer(current); };
    return h;
  }
};

TEST_F(BatchJobs, TheStoredOrderComesFirstAndListedJobsBeforeFreeOnes) {
  make_jobs(dir_.path(), {1, 3, 5}, {5});
  BatchList list(dir_.path());
  // The stored text names only 3 and 1. Job 5 has a file but no place in the order, so it follows
  // them, ahead of the free records.
  list.load("3,1,x");
  ASSERT_EQ(list.listed_count(), 3);
  EXPECT_EQ(list.at(0).number, 3);
  EXPECT_EQ(list.at(1).number, 1);
  EXPECT_EQ(list.at(2).number, 5);
  EXPECT_EQ(list.at(0).line, "out3.avi");
  // No output name: listed as failed, with the text saying so.
  EXPECT_EQ(list.at(2).status, kBatchListed | kBatchFailed);
  EXPECT_EQ(list.at(2).line, "× [出力ファイル名が指定されていません]");
  // Six characters cover the three listed jobs; the text goes on with the free records.
  EXPECT_EQ(list.order_text().substr(0, 6), "3,1,5,");
  // Loading again with an empty order drops the earlier one and falls back to ascending numbers.
  list.load("");
  EXPECT_EQ(list.at(0).number, 1);
  EXPECT_EQ(list.at(1).number, 3);
  EXPECT_TRUE(list.swap(0, 1));
  EXPECT_EQ(list.at(0).number, 3);
  EXPECT_FALSE(list.swap(2, 3));  // position 3 is free
  // The first free record in display order takes the next job.
  EXPECT_EQ(list.free_number(), 0);
}

TEST_F(BatchJobs, StatusBitsAreRewrittenInPlaceAndFinishedJobsKeptWithoutBatchdelete) {
  make_jobs(dir_.path(), {0, 1, 2});
  // The status is changed inside the existing job file, so its size must be the same after the
  // run.
  const auto size_before = std::filesystem::file_size(batch_job_path(dir_.path(), 1));
  BatchList list(dir_.path());
  list.load("");
  BatchNotifier notifier(dir_.path());
  FakeRun fake;
  fake.answer = [](const std::string& job) { return job == "batch1.zfp" ? 0 : 1; };
  // The last argument is the batchdelete setting. With false, finished job files stay on disk and
  // their flags can be read below. One failed job doesn't stop the run: batch2 is still loaded
  // after batch1 fails.
  const BatchRunResult result = batch_run(list, notifier, fake.hooks(), false);
  EXPECT_EQ(fake.loaded, (std::vector<std::string>{"batch0.zfp", "batch1.zfp", "batch2.zfp"}));
  EXPECT_EQ(result.written, 2);
  EXPECT_EQ(result.failed, 1);
  EXPECT_FALSE(result.pending_left);
  EXPECT_EQ(std::filesystem::file_size(batch_job_path(dir_.path(), 1)), size_before);
  // Reads the flags from the file each time, not from the list in memory.
  const auto flags = [&](int n) { return head_flags(*read_project_head(batch_job_path(dir_.path(), n))); };
  EXPECT_TRUE(flags(0) & kSessionBatchFinished);
  EXPECT_TRUE(flags(1) & kSessionBatchFailed);
  EXPECT_FALSE(flags(1) & kSessionBatchFinished);
  // A second list shows that the status survives in the job files alone; the marks ○ and × are
  // derived from their flags.
  BatchList again(dir_.path());
  again.load("");
  EXPECT_EQ(again.at(0).line, "○ out0.avi");
  EXPECT_EQ(again.at(1).line, "× out1.avi");
  // A second run writes nothing: finished and failed jobs are skipped.
  FakeRun second;
  batch_run(again, notifier, second.hooks(), false);
  EXPECT_TRUE(second.loaded.empty());
}

TEST_F(BatchJobs, ChangingTheOutputMakesAJobPendingAgain) {
  make_jobs(dir_.path(), {4});
  BatchList list(dir_.path());
  list.load("");
  BatchNotifier notifier(dir_.path());
  FakeRun failing;
  failing.answer = [](const std::string&) { return 0; };
  // Even with batchdelete on, a failed job keeps its file; only a finished one is deleted.
  batch_run(list, notifier, failing.hooks(), true);
  EXPECT_EQ(list.job(4).status, kBatchListed | kBatchFailed);
  // A new output name clears the failed bit, which is what lets the next run pick the job up
  // again.
  ASSERT_TRUE(batch_change_output(list, notifier, 4, output(7)));
  EXPECT_EQ(list.job(4).status, kBatchListed);
  EXPECT_EQ(list.job(4).line, "out7.avi");
  FakeRun ok;
  batch_run(list, notifier, ok.hooks(), true);
  EXPECT_EQ(ok.loaded.size(), 1u);
  // batchdelete: the finished job's file is gone and its record free.
  EXPECT_FALSE(std::filesystem::exists(batch_job_path(dir_.path(), 4)));
  EXPECT_EQ(list.listed_count(), 0);
}

TEST_F(BatchJobs, ALockedJobIsLeftToItsHolderAndTheRunWaitsForIt) {
  make_jobs(dir_.path(), {0, 1});
  BatchList list(dir_.path());
  list.load("");
  BatchNotifier notifier(dir_.path());
  // Kept in an optional so that the pause hook below can release the lock in the middle of the
  // run.
  std::optional<BatchJobLock> held = BatchJobLock::take(batch_job_path(dir_.path(), 0));
  ASSERT_TRUE(held);
  // The lock excludes a second taker in the same process too, which is why this test can play both
  // instances itself.
  EXPECT_FALSE(BatchJobLock::take(batch_job_path(dir_.path(), 0)));
  FakeRun fake;
  BatchHooks hooks = fake.hooks();
  int pauses = 0;
  std::vector<std::string> statuses;
  hooks.status = [&](std::string_view text) { statuses.emplace_back(text); };
  // batch_run calls this between its looks at the locked job. Releasing the lock on the third call
  // stands for the other instance ending, and the run can then take the job.
  hooks.pause = [&](int ms) {
    EXPECT_EQ(ms, 100);
    // The other holder finishes its job while we wait.
    if (++pauses == 3) held.reset();
  };
  const BatchRunResult result = batch_run(list, notifier, hooks, true);
  // The locked job 0 is passed over, job 1 is done first, and job 0 is loaded once its lock is
  // free.
  EXPECT_EQ(fake.loaded, (std::vector<std::string>{"batch1.zfp", "batch0.zfp"}));
  EXPECT_FALSE(result.aborted);
  EXPECT_GE(pauses, 3);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "他のプロセスでの出力終了を待っています"), statuses.end());
}

TEST_F(BatchJobs, TheWaitForAnotherInstanceCanBeAborted) {
  make_jobs(dir_.path(), {0});
  BatchList list(dir_.path());
  list.load("");
  BatchNotifier notifier(dir_.path());
  auto held = BatchJobLock::take(batch_job_path(dir_.path(), 0));
  ASSERT_TRUE(held);
  FakeRun fake;
  BatchHooks hooks = fake.hooks();
  int pauses = 0;
  hooks.pause = [&](int) { ++pauses; };
  // The lock is held for the whole test, so this request is the only way out of the wait. Counting
  // pauses makes it come true only after the wait has really begun.
  hooks.abort_requested = [&] { return pauses >= 2; };
  const BatchRunResult result = batch_run(list, notifier, hooks, true);
  EXPECT_TRUE(result.aborted);
  // Without the lock a job isn't even loaded.
  EXPECT_TRUE(fake.loaded.empty());
}

TEST_F(BatchJobs, AJobThatDoesNotLoadStaysPendingForTheNextRun) {
  make_jobs(dir_.path(), {0, 1});
  BatchList list(dir_.path());
  list.load("");
  BatchNotifier notifier(dir_.path());
  FakeRun fake;
  BatchHooks hooks = fake.hooks();
  // Replaces the fake's own load hook and so leaves `current` empty; the default answer ignores
  // the name and returns 1 for batch1.
  hooks.load_job = [&](File& job) {
    fake.loaded.push_back(job.path().filename().string());
    return job.path().filename() != "batch0.zfp";
  };
  bool finished = false;
  hooks.finished = [&] { finished = true; };
  const BatchRunResult result = batch_run(list, notifier, hooks, true);
  EXPECT_EQ(fake.loaded, (std::vector<std::string>{"batch0.zfp", "batch1.zfp"}));
  EXPECT_TRUE(result.pending_left);
  // The finished hook is held back while a job is still pending.
  EXPECT_FALSE(finished);
  // A load that fails doesn't count as a failed output: the failed bit stays clear, so the next
  // run tries the job again.
  EXPECT_EQ(list.job(0).status, kBatchListed);
}

TEST_F(BatchJobs, AddingCopiesAProjectAndAFullListRefuses) {
  make_jobs(dir_.path(), {0});
  const std::filesystem::path project = dir_.path() / "batch0.zfp";
  const std::filesystem::path kept = out_.path() / "kept.zfp";
  // The copy lies outside the job folder and serves as the source of every added job.
  std::filesystem::copy_file(project, kept);
  BatchList list(dir_.path());
  list.load("");
  BatchNotifier notifier(dir_.path());
  BatchHooks hooks;
  std::vector<std::string> told;
  hooks.tell = [&](std::string_view text) { told.emplace_back(text); };
  // Job 0 already exists, so 95 additions fill all 96 records.
  for (int i = 1; i < kBatchJobCount; ++i) ASSERT_EQ(batch_add(list, notifier, hooks, kept), 1) << i;
  EXPECT_EQ(list.listed_count(), 96);
  EXPECT_EQ(batch_add(list, notifier, hooks, kept), 0);
  EXPECT_EQ(told, (std::vector<std::string>{"バッチ登録は最大96個までです。"}));
  // Something that is no project is not added.
  list.remove(5);
  // One record was freed just before, so the refusal is due to the content and not to a full list.
  // The count stays at 95, which shows that the record wasn't used up.
  std::ofstream(out_.path() / "junk.zfp") << "junk";
  EXPECT_EQ(batch_add(list, notifier, hooks, out_.path() / "junk.zfp"), 0);
  EXPECT_EQ(list.listed_count(), 95);
}

// The save dialog's "バッチ登録" ends in the save pipeline's batch registration: the edit
// becomes the next job of the settings folder's list instead of being written.
TEST_F(BatchJobs, TheSaveDialogsBatchButtonAddsTheEditAsAJob) {
  EngineOptions options;
  options.user_interface = false;
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  set_message_box_unattended(true);
  ASSERT_EQ(engine->load(clip_, 0), 1);
  set_message_box_unattended(false);
  engine->edit()->set_output_path(output(9));
  // This is the program's own job folder, not dir_. Any job left there would take number 0 or
  // raise the count, so all 96 possible files are removed first, and the new job is removed at the
  // end.
  const std::filesystem::path folder = batch_jobs_folder();
  for (int i = 0; i < kBatchJobCount; ++i) std::filesystem::remove(batch_job_path(folder, i));
  ASSERT_EQ(save_output(*engine->edit(), SAVE_SILENT | SAVE_BATCH_ADD), 1);
  EXPECT_FALSE(std::filesystem::exists(output(9))) << "registered, not written";
  BatchList list(folder);
  list.load("");
  ASSERT_EQ(list.listed_count(), 1);
  EXPECT_EQ(list.at(0).number, 0);
  // The job must carry the edit's output name, since that is where a later run writes.
  EXPECT_EQ(head_output_path(list.at(0).head), output(9));
  EXPECT_EQ(list.at(0).status, kBatchListed);
  engine->stop();
  std::filesystem::remove(batch_job_path(folder, 0));
}

TEST_F(BatchJobs, TheUsersEditIsKeptBeforeTheFirstJobReplacesIt) {
  EngineOptions options;
  options.user_interface = false;
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  // These are the engine's real hooks, not the fake ones; protect_edit acts on whatever the engine
  // has open.
  const BatchHooks hooks = engine->batch_hooks();
  const std::filesystem::path kept = settings_file("batch_saved_edit.zfp");
  // A file left by an earlier run would break the check that nothing is written while no edit is
  // open.
  std::filesystem::remove(kept);
  EXPECT_TRUE(hooks.protect_edit());  // nothing open: nothing to keep
  EXPECT_FALSE(std::filesystem::exists(kept));
  set_message_box_unattended(true);
  ASSERT_EQ(engine->load(clip_, 0), 1);
  set_message_box_unattended(false);
  // Gives the edit a name to recognise in the kept project below.
  engine->edit()->set_output_path(output(3));
  EXPECT_TRUE(hooks.protect_edit());
  ASSERT_TRUE(read_project_head(kept));
  EXPECT_EQ(head_output_path(*read_project_head(kept)), output(3));
  engine->stop();
  std::filesystem::remove(kept);
}

TEST(BatchNotes, OtherInstancesNotesArriveAndBadNumbersAreDropped) {
  TempDir dir;
  BatchNotifier ours(dir.path());
  ASSERT_GE(ours.descriptor(), 0);
  // Our own note is not news to us.
  ASSERT_TRUE(ours.post(5));
  // The note file did change, but it carries our own process id, so nothing is reported within the
  // 200 ms.
  EXPECT_FALSE(ours.take(200).any);
  // 96 is one past the last job number, so the note is refused before it is sent.
  EXPECT_FALSE(ours.post(96));
  // Another instance's notes (another process id), one naming a job that cannot exist.
  for (const auto& [text, numbers] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"1 7\n", {7}}, {"1 96\n", {}}, {"1 -3\n", {}}, {"garbage", {}}}) {
    const auto temporary = dir.path() / "note.tmp";
    std::ofstream(temporary) << text;
    // Writing under another name and renaming makes the complete note appear in one step, so the
    // watcher can't read a half-written one.
    std::filesystem::rename(temporary, dir.path() / kBatchNotifyFileName);
    const BatchNotifier::Notes notes = ours.take(1000);
    EXPECT_TRUE(notes.any) << text;
    EXPECT_EQ(notes.numbers, numbers) << text;
  }
}

TEST(BatchEnd, EndActionsThroughAFake) {
  struct Case {
    BatchEndAction action;
    bool failed;
    // The countdown runs from 60 to 1, one tick per second shown. Cancelling at 30 takes the ticks
    // 60 to 30, which is 31, and cancelling at 1 takes all 60. As 0 is never shown, it can stand
    // for no cancel.
    int cancel_at;  // countdown second at which the user cancels; 0 never
    BatchEndResult result;
    std::vector<int> powered;  // PowerAction values run
    // The quit actions don't call `power` themselves but hand the power action to `quit`:
    // quit_hibernate leaves `powered` empty and puts 1 here. After a failed job the power action
    // is dropped, along with its countdown, but quit_suspend still quits, with -1.
    std::vector<int> quits;    // -1 for a quit without power action
    int ticks;
  };
  const Case cases[] = {
      {BatchEndAction::nothing, false, 0, BatchEndResult::nothing, {}, {}, 0},
      {BatchEndAction::shut_down, false, 0, BatchEndResult::powered, {0}, {}, 60},
      {BatchEndAction::hibernate, false, 0, BatchEndResult::powered, {1}, {}, 60},
      {BatchEndAction::suspend, false, 0, BatchEndResult::powered, {2}, {}, 60},
      {BatchEndAction::suspend, true, 0, BatchEndResult::skipped_after_failure, {}, {}, 0},
      {BatchEndAction::hibernate, false, 30, BatchEndResult::cancelled, {}, {}, 31},
      {BatchEndAction::quit, false, 0, BatchEndResult::quitting, {}, {-1}, 0},
      {BatchEndAction::quit_hibernate, false, 0, BatchEndResult::quitting, {}, {1}, 60},
      {BatchEndAction::quit_suspend, true, 0, BatchEndResult::quitting, {}, {-1}, 0},
      {BatchEndAction::quit_suspend, false, 1, BatchEndResult::cancelled, {}, {}, 60},
  };
  for (const Case& c : cases) {
    std::vector<int> powered, quits;
    int ticks = 0;
    BatchEndHooks hooks;
    hooks.power = [&](PowerAction a) {
      powered.push_back(static_cast<int>(a));
      return true;
    };
    // Returning false cancels the countdown.
    hooks.countdown_tick = [&](int remaining) {
      ++ticks;
      return remaining != c.cancel_at;
    };
    hooks.quit = [&](std::optional<PowerAction> then) { quits.push_back(then ? static_cast<int>(*then) : -1); };
    EXPECT_EQ(carry_out_end_action(c.action, c.failed, hooks), c.result) << static_cast<int>(c.action);
    EXPECT_EQ(powered, c.powered) << static_cast<int>(c.action);
    EXPECT_EQ(quits, c.quits) << static_cast<int>(c.action);
    EXPECT_EQ(ticks, c.ticks) << static_cast<int>(c.action);
  }
}

}  // namespace
}  // namespace zenfir::test
