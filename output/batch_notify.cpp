/*
 * Passes "job changed" messages between running instances through one small file that holds the
 * sender's process id and a job number. post() replaces that file; the inotify watch the
 * constructor puts on the folder lets take() notice the change and read the file back. Without a
 * working watch watch_fd_ is -1: take() then returns empty notes at once, while post() still
 * writes.
 */
#include "output/batch_notify.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "output/batch_jobs.h"
#include "platform/file.h"

namespace zenfir {

BatchNotifier::BatchNotifier(std::filesystem::path folder) : folder_(std::move(folder)) {
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0 && inotify_add_watch(watch_fd_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    close(watch_fd_);
    watch_fd_ = -1;
  }
}

BatchNotifier::~BatchNotifier() {
  if (watch_fd_ >= 0) close(watch_fd_);
}

bool BatchNotifier::post(int number) {
  if (number < 0 || number >= kBatchJobCount) return false;
  char text[64];
  // At most 24 characters (a 20-character long, a space, two digits, the line end), so the text
  // fits.
  const int length = std::snprintf(text, sizeof text, "%ld %d\n", static_cast<long>(getpid()), number);
  return write_file_atomically(folder_ / kBatchNotifyFileName, std::string_view(text, static_cast<std::size_t>(length)));
}

BatchNotifier::Notes BatchNotifier::take(int timeout_ms) {
  Notes notes;
  if (watch_fd_ < 0) return notes;
  pollfd waiting{watch_fd_, POLLIN, 0};
  if (poll(&waiting, 1, timeout_ms) <= 0) return notes;
  alignas(inotify_event) char buffer[4096];
  bool named = false;
  for (;;) {
    // The descriptor is non-blocking, so this empties the queue without hanging; events left
    // behind would make the next poll() return at once.
    const ssize_t got = read(watch_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len && std::strcmp(event->name, kBatchNotifyFileName) == 0) named = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (!named) return notes;
  // Only a note written by this user counts, whatever the folder's permissions.
  struct stat status {};
  if (stat((folder_ / kBatchNotifyFileName).c_str(), &status) != 0 || status.st_uid != geteuid()) return notes;
  const auto content = read_whole_file(folder_ / kBatchNotifyFileName, 64);
  if (!content) return notes;
  const std::string text(reinterpret_cast<const char*>(content->data()), content->size());
  long pid = 0;
  int number = -1;
  if (std::sscanf(text.c_str(), "%ld %d", &pid, &number) != 2) {
    // Text that does not parse still means something changed: any is set, with no job number.
    notes.any = true;
    return notes;
  }
  if (pid == static_cast<long>(getpid())) return notes;  // our own note
  notes.any = true;
  if (number >= 0 && number < kBatchJobCount) notes.numbers.push_back(number);
  return notes;
}

}  // namespace zenfir
