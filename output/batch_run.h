#pragma once

// Adding jobs to the batch list and running it: each pending job in display order is
// locked, loaded into the edit with message boxes suppressed, written silently, marked
// finished or failed in its own head (rewritten in place) and, with "batchdelete", removed.
// Jobs another instance holds are skipped; when only those remain the run waits for that
// instance, a wait the user can always abort.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "output/batch_jobs.h"
#include "output/batch_notify.h"

namespace zenfir {

class EditSession;

struct BatchHooks {
  // Loads the open job file into the edit (message boxes suppressed); false when it failed.
  std::function<bool(File& job)> load_job;
  // Saves the edit as a project into `path`; false when it failed.
  std::function<bool(const std::filesystem::path& path)> save_edit;
  // Writes the loaded job silently: 1 success, 0 failure.
  std::function<int()> write_output;
  // True when the user asked to abort (the output's own abort check included).
  std::function<bool()> abort_requested;
  // Before the first job replaces the edit: the user's unsaved edit is kept safe (saved
  // aside or declined); false stops the run before anything is replaced.
  std::function<bool()> protect_edit;
  // A message box (message 1010 when the list is full).
  std::function<void(std::string_view text)> tell;
  // The list or the status text changed.
  std::function<void()> list_changed;
  std::function<void(std::string_view text)> status;
  // One pause of the wait for other instances, in milliseconds; the notifier's wait when empty.
  std::function<void(int milliseconds)> pause;
  // After the last job: the edit is closed and the end of the run shown (window flash, sound).
  std::function<void()> finished;
};

// 1 added; 0 when the list is full or the project could not be read or written. With a
// project path, that project is copied into the job file; without, the edit is saved.
int batch_add(BatchList& list, BatchNotifier& notifier, const BatchHooks& hooks,
              std::optional<std::filesystem::path> project = std::nullopt);

struct BatchRunResult {
  bool aborted = false;
  bool pending_left = false;  // jobs still pending (they could not be loaded)
  int written = 0;
  int failed = 0;
};

// Runs every pending job; `delete_finished` is "batchdelete".
BatchRunResult batch_run(BatchList& list, BatchNotifier& notifier, const BatchHooks& hooks, bool delete_finished);

// Sets a job's output file again (it becomes pending); under the job's lock.
bool batch_change_output(BatchList& list, BatchNotifier& notifier, int number, std::string_view output_path);

}  // namespace zenfir
