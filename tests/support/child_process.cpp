/*
 * Starts a program with posix_spawnp, giving it its own environment, output files and signal
 * state, and later collects its exit status. The constructor stores a pid only when the spawn
 * worked, and the methods here do nothing to a process without one. running() polls the child and,
 * once it has exited, reaps it and stores the status; wait() repeats that poll through
 * wait_until() up to a deadline. reaped_ keeps signals from going to a pid that was already
 * collected.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>

extern char** environ;

namespace zenfir::test {

namespace {

// An entry "A=1" replaces an inherited A, while a bare "A" removes it: both match by name, but
// only entries with an equals sign are added afterwards.
std::vector<std::string> environment_with(const std::vector<std::string>& extra_env) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool overridden = false;
    for (const auto& x : extra_env) overridden |= name_of(x) == name_of(*e);
    if (!overridden) env.emplace_back(*e);
  }
  for (const auto& e : extra_env)
    if (e.find('=') != std::string::npos) env.push_back(e);
  return env;
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                           const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
  if (argv.empty()) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child's signals start as the system's defaults, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  // Blocked signals are inherited across a spawn, so without this empty mask a signal the runner
  // blocks would never reach the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // env below holds pointers into these strings, so the vector must be complete before they are
  // taken and must outlive the spawn.
  std::vector<std::string> env_store = environment_with(extra_env);
  std::vector<char*> env;
  for (auto& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// After reaping, the system may give the pid to another process, which must not get the signal.
bool ChildProcess::send(int signal_number) const { return pid_ > 0 && !reaped_ && ::kill(pid_, signal_number) == 0; }

bool ChildProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    reaped_ = true;
    status_ = decode_status(status);
    signaled_ = WIFSIGNALED(status);
    return false;
  }
  return got == 0;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (!wait_until([this] { return !running(); }, timeout)) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = -1;
  }
  return status_;
}

// The condition is tested before the clock, so even a zero timeout tests it once.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zenfir::test
