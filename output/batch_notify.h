#pragma once

// Instances sharing a batch folder tell each other that a job changed through a file of that
// folder, which is the user's own (the settings folder): the message is replaced atomically
// and watched with inotify, so nothing another user can write to is involved. A job number
// read from the file is used only when it is below 96.

#include <filesystem>
#include <optional>
#include <vector>

namespace zenfir {

inline constexpr const char* kBatchNotifyFileName = "batch.notify";

class BatchNotifier {
 public:
  explicit BatchNotifier(std::filesystem::path folder);
  ~BatchNotifier();
  BatchNotifier(const BatchNotifier&) = delete;
  BatchNotifier& operator=(const BatchNotifier&) = delete;

  // Tells the other instances that job `number` changed.
  bool post(int number);

  struct Notes {
    bool any = false;          // another instance posted something
    std::vector<int> numbers;  // the jobs it named (as far as they could be read)
  };
  // What other instances posted since the last call; waits up to timeout_ms for the first.
  Notes take(int timeout_ms = 0);

  // The descriptor an event loop can watch (readable when a note came); -1 without inotify.
  int descriptor() const { return watch_fd_; }

 private:
  std::filesystem::path folder_;
  int watch_fd_ = -1;
};

}  // namespace zenfir
