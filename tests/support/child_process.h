#pragma once

// A program run in the background, for tests that act on it while it runs (signals):
// its standard output and error go to files that the test can read at any time.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zenfir::test {

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH); extra_env as for run_tool. Standard input is
  // /dev/null; standard output and error go to the files given.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
               const std::filesystem::path& out_file, const std::filesystem::path& err_file);
  // Kills the program when it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // After wait(): whether a signal ended the program (rather than an exit of its own).
  bool ended_by_signal() const { return signaled_; }
  bool send(int signal_number) const;
  // Exit status; 128 + the signal when a signal ended it; -1 when it still ran after
  // `timeout` (it is then killed).
  int wait(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  bool signaled_ = false;
};

// Polls `condition` every 20 ms until it holds or `timeout` has passed.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace zenfir::test
