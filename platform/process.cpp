/*
 * Turns a priority level into a nice value and applies it to the threads listed under
 * /proc/self/task. A failure on one thread does not end the walk: the others still get the level,
 * and the first failure is returned.
 */
#include "platform/process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zenfir {

int priority_level_nice(int level) {
  switch (level) {
    case -2: return 19;
    case -1: return 10;
    case 1: return -5;
    case 2: return -10;
    case 3: return -15;
    default: return 0;
  }
}

int current_nice() {
  errno = 0;
  // On Linux a thread id here reads the value of that thread alone.
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return nice;
}

PriorityResult set_process_priority(int level) {
  const int nice = priority_level_nice(level);
  PriorityResult result = PriorityResult::ok;
  auto apply = [&](id_t tid) {
    if (setpriority(PRIO_PROCESS, tid, nice) == 0) return;
    if (errno == ESRCH) return;  // the thread ended meanwhile
    PriorityResult failure =
        (errno == EACCES || errno == EPERM) ? PriorityResult::not_permitted : PriorityResult::failed;
    if (result == PriorityResult::ok) result = failure;
  };
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/task", ec), end;
  bool any = false;
  // An error while listing ends the loop instead of throwing; threads already reached keep the new
  // level.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* stop = nullptr;
    long tid = std::strtol(name.c_str(), &stop, 10);
    // Takes a name only when all of it is a positive number.
    if (stop == name.c_str() || *stop != '\0' || tid <= 0) continue;
    apply(static_cast<id_t>(tid));
    any = true;
  }
  // Without /proc at least the calling thread gets the level.
  if (!any) apply(static_cast<id_t>(syscall(SYS_gettid)));
  return result;
}

}  // namespace zenfir
