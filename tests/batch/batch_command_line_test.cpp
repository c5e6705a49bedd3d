// Batch jobs added and run from the command line, as on a machine nobody watches.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

#include "engine/batch_command_line.h"
#include "output/batch_jobs.h"
#include "support/child_process.h"
#include "tests/batch/batch_jobs_fixture.h"

namespace zenfir::test {
namespace {

// Each call is a fresh process under `timeout 120`, so a hang ends as a failed exit status instead
// of blocking the test run. `home` becomes ZENFIR_HOME, which is where the program looks for its
// batch jobs: two calls with the same `home` work on the same job files.
ToolResult run_program(const std::filesystem::path& home, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"timeout", "120", test_bin_dir() + "/zenfir"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv, {"ZENFIR_HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "xdg").string(),
                         "QT_QPA_PLATFORM=offscreen"});
}

// -count_frames makes ffprobe decode the stream and count, rather than trust a number in the
// header, and csv=p=0 prints the bare number that atoi reads. A failed probe gives -1, which can't
// match an expected frame count.
int decoded_frames(const std::string& path) {
  const ToolResult probe = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
  return probe.exit_code == 0 ? std::atoi(probe.out.c_str()) : -1;
}

TEST(BatchCommandLine, ParsesItsOptionsAndLeavesOthersAlone) {
  EXPECT_FALSE(parse_batch_command({"-q", "movie.avi"}));
  EXPECT_FALSE(parse_batch_command({}));
  const auto command = parse_batch_command({"--batch-add", "a.zfp", "--batch-add", "b.zfp", "--batch-run",
                                            "--batch-then", "hibernate"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->add, (std::vector<std::string>{"a.zfp", "b.zfp"}));
  EXPECT_TRUE(command->run);
  EXPECT_EQ(command->then, PowerAction::hibernate);
  EXPECT_TRUE(command->problems.empty());
  // A faulty batch command still parses to a value, with the fault listed in `problems`; an empty
  // result means only that no batch option was present. So -q alone is left to others, but -q next
  // to --batch-run is a problem, and so is --batch-then without --batch-run.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--batch-add"}, {"--batch-run", "--batch-then", "reboot"}, {"--batch-then", "suspend"},
           {"--batch-run", "-q"}}) {
    const auto parsed = parse_batch_command(bad);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->problems.empty()) << bad.back();
  }
}

TEST_F(BatchJobs, TwoInstancesShareOneJobFolderAndWriteEveryJobOnce) {
  const std::vector<int> numbers{0, 1, 2, 3, 4, 5};
  make_jobs(dir_.path(), numbers);
  ToolResult runs[2];
  // run_program blocks until its process ends, so each instance needs its own thread to overlap
  // with the other. Each thread writes its own slot of `runs`, which is read only after both
  // joins.
  std::thread first([&] { runs[0] = run_program(dir_.path(), {"--batch-run"}); });
  std::thread second([&] { runs[1] = run_program(dir_.path(), {"--batch-run"}); });
  first.join();
  second.join();
  // Counts, per job, the instances that announced writing it: 0 means the job was missed, 2 that
  // both took it.
  std::map<int, int> written;
  for (const ToolResult& run : runs) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (int n : numbers)
      if (run.err.find("\"out" + std::to_string(n) + ".avi\"を出力中です") != std::string::npos) ++written[n];
  }
  for (int n : numbers) {
    EXPECT_EQ(written[n], 1) << "job " << n << "\n" << runs[0].err << "\n" << runs[1].err;
    // The clip from the fixture has 5 frames, so a complete output decodes to 5.
    EXPECT_EQ(decoded_frames(output(n)), 5) << n;
    // "batchdelete" is on by default: finished jobs are gone.
    EXPECT_FALSE(std::filesystem::exists(batch_job_path(dir_.path(), n))) << n;
  }
}

TEST_F(BatchJobs, JobsAddedFromTheCommandLineRunUnattended) {
  TempDir projects;
  // The projects are made outside the job folder, so they only become jobs through --batch-add.
  // Project 1 has no output name.
  make_jobs(projects.path(), {0, 1}, {1});
  const auto named = projects.path() / "batch0.zfp";
  const auto nameless = projects.path() / "batch1.zfp";
  const ToolResult added = run_program(dir_.path(), {"--batch-add", named.string(), "--batch-add", nameless.string(),
                                                      "--batch-add", (projects.path() / "missing.zfp").string(), "--batch-list"});
  // One project that can't be added sets the exit status, yet the two others are still added and
  // listed.
  EXPECT_EQ(added.exit_code, 1) << added.err;  // the missing project
  EXPECT_NE(added.err.find("missing.zfp cannot be added"), std::string::npos) << added.err;
  EXPECT_NE(added.out.find("0\tpending\tout0.avi"), std::string::npos) << added.out;
  EXPECT_NE(added.out.find("1\tfailed\t× [出力ファイル名が指定されていません]"), std::string::npos) << added.out;

  // A new process, so it knows the jobs only from the files the first one left.
  const ToolResult run = run_program(dir_.path(), {"--batch-run", "--batch-list"});
  // The job without an output name counts as failed: the status says so.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(decoded_frames(output(0)), 5);
  EXPECT_FALSE(std::filesystem::exists(batch_job_path(dir_.path(), 0)));
  EXPECT_NE(run.out.find("1\tfailed"), std::string::npos) << run.out;
}

// Another instance holds the only job: the run waits for it, and an interrupt ends the wait
// (as it ends an output) with the interrupt's status, the job left pending.
TEST_F(BatchJobs, AnInterruptEndsTheWaitForAnotherInstance) {
  make_jobs(dir_.path(), {0});
  // This test process plays the other instance and keeps the lock until the end of the test.
  auto held = BatchJobLock::take(batch_job_path(dir_.path(), 0));
  ASSERT_TRUE(held);
  // Started without the `timeout` wrapper of run_program, so that the signal sent below goes to
  // the program itself.
  ChildProcess run({test_bin_dir() + "/zenfir", "--batch-run"},
                   {"ZENFIR_HOME=" + dir_.path().string(), "XDG_CONFIG_HOME=" + (dir_.path() / "xdg").string(),
                    "QT_QPA_PLATFORM=offscreen"},
                   out_.path() / "out.txt", out_.path() / "err.txt");
  ASSERT_TRUE(run.started());
  // The wait has begun once its text is on standard error.
  const auto waiting = [&] {
    return read_file((out_.path() / "err.txt").string()).find("他のプロセスでの出力終了を待っています") != std::string::npos;
  };
  // Polls for up to 200 × 50 ms = 10 s and stops as soon as the text appears.
  for (int i = 0; i < 200 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(waiting()) << read_file((out_.path() / "err.txt").string());
  ASSERT_TRUE(run.send(SIGINT));
  const int status = run.wait(std::chrono::seconds(10));
  // 128 + signal number is the shell's convention for a process ended by a signal: 130 for SIGINT.
  EXPECT_EQ(status, 128 + SIGINT) << read_file((out_.path() / "err.txt").string());
  BatchList list(dir_.path());
  list.load("");
  // Read back from the job file: kBatchListed alone means neither the finished nor the failed bit
  // was set.
  EXPECT_EQ(list.job(0).status, kBatchListed);
  EXPECT_FALSE(std::filesystem::exists(output(0)));
}

TEST(BatchCommandLine, HelpDocumentsTheBatchOptions) {
  TempDir home;
  const ToolResult help = run_program(home.path(), {"--help"});
  ASSERT_EQ(help.exit_code, 0);
  for (const char* option : {"--batch-add PROJECT", "--batch-list", "--batch-run", "--batch-then ACTION"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace zenfir::test
