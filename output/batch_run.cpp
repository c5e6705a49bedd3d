/*
 * Queues projects as numbered job files and writes them out one after another, while other
 * instances may work on the same folder. The lock on a job file decides who may write that job,
 * and the notifier tells the others to read it again. batch_run() picks a pending entry, locks it,
 * reads it again, loads and writes it, and stores the outcome in the job's head before giving up
 * the lock. The edit, the output and the user are reached through BatchHooks, whose hooks may be
 * unset.
 */
#include "output/batch_run.h"

#include <array>
#include <system_error>

#include "edit/project_file.h"
#include "platform/file.h"
#include "resources/formatted_string.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr int kWaitRounds = 50;
constexpr int kWaitPauseMs = 100;

void changed(const BatchHooks& hooks) {
  if (hooks.list_changed) hooks.list_changed();
}

void show_status(const BatchHooks& hooks, std::string_view text) {
  if (hooks.status) hooks.status(text);
}

bool aborted(const BatchHooks& hooks) { return hooks.abort_requested && hooks.abort_requested(); }

// Cuts after the last slash, backslash or colon, so "C:\out\clip.avi" gives "clip.avi"; a path
// without any of them is returned whole.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool copy_project(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

// Notes of other instances: their jobs read again. True when there was any.
bool apply_notes(BatchList& list, BatchNotifier& notifier, int timeout_ms) {
  const BatchNotifier::Notes notes = notifier.take(timeout_ms);
  for (int number : notes.numbers)
    if (number != list.current()) list.reread(number);
  if (notes.any) list.compact();
  return notes.any;
}

}  // namespace

int batch_add(BatchList& list, BatchNotifier& notifier, const BatchHooks& hooks,
              std::optional<std::filesystem::path> project) {
  const int number = list.free_number();
  if (number < 0) {
    if (hooks.tell) hooks.tell(format_string(kStrBatchFull, kBatchJobCount));
    return 0;
  }
  const std::filesystem::path path = batch_job_path(list.folder(), number);
  if (project) {
    // The head is read first, so that a file whose head cannot be read does not overwrite the job
    // file.
    if (!read_project_head(*project) || !copy_project(*project, path)) return 0;
  } else {
    if (!hooks.save_edit || !hooks.save_edit(path)) return 0;
  }
  notifier.post(number);
  list.reread(number);
  list.compact();
  changed(hooks);
  return 1;
}

BatchRunResult batch_run(BatchList& list, BatchNotifier& notifier, const BatchHooks& hooks, bool delete_finished) {
  BatchRunResult result;
  bool edit_protected = false;
  // Jobs whose project does not load stay pending for the next run, not for this one.
  std::array<bool, kBatchJobCount> skipped{};
  const auto next_pending = [&] {
    for (int position = 0; position < kBatchJobCount; ++position) {
      const BatchEntry& e = list.at(position);
      // Equality, not a bit test: an entry that also carries the in-use, finished or failed bit is
      // passed over.
      if (e.status == kBatchListed && !skipped[static_cast<std::size_t>(e.number)]) return e.number;
    }
    return -1;
  };
  while (!aborted(hooks)) {
    const int number = next_pending();
    if (number < 0) {
      if (!list.any_with_bit(kBatchInUse)) break;
      // Only jobs another instance writes are left: wait for its note, then look again.
      for (int i = 0; i < kBatchJobCount; ++i)
        if (list.job(i).status & kBatchInUse) list.reread(i);
      changed(hooks);
      show_status(hooks, string_text(kStrBatchWaiting));
      bool noted = false;
      // At most 50 rounds of 100 ms, about 5 seconds when each lasts its full time; the jobs are
      // then read again even if no note came.
      for (int round = 0; round < kWaitRounds && !noted; ++round) {
        if (aborted(hooks)) {
          result.aborted = true;
          break;
        }
        if (hooks.pause) {
          hooks.pause(kWaitPauseMs);
          noted = apply_notes(list, notifier, 0);
        } else {
          noted = apply_notes(list, notifier, kWaitPauseMs);
        }
      }
      if (result.aborted) break;
      for (int i = 0; i < kBatchJobCount; ++i) list.reread(i);
      list.compact();
      continue;
    }
    const std::filesystem::path path = batch_job_path(list.folder(), number);
    std::optional<BatchJobLock> lock = BatchJobLock::take(path);
    if (!lock) {
      // The added bit makes next_pending() pass this job over, so the loop moves on instead of
      // trying the same lock again.
      list.job(number).status |= kBatchInUse;
      continue;
    }
    // Another instance may have written it between our reading and our lock.
    list.reread(number);
    if (list.job(number).status != kBatchListed) {
      notifier.post(number);
      continue;
    }
    // Asked once per run, and only when a locked job is about to be loaded, so a run with nothing
    // to do leaves the edit alone.
    if (!edit_protected) {
      if (hooks.protect_edit && !hooks.protect_edit()) {
        result.aborted = true;
        break;
      }
      edit_protected = true;
    }
    // While the job is current, apply_notes() does not read it again and batch_change_output()
    // refuses it.
    list.set_current(number);
    changed(hooks);
    BatchEntry& entry = list.job(number);
    show_status(hooks, format_string(kStrBatchWriting, file_name_of(head_output_path(entry.head)).c_str()));
    lock->file().seek(0);
    if (hooks.load_job && hooks.load_job(lock->file())) {
      const uint32_t flags = head_flags(entry.head);
      bool write_head = false;
      // A head that already records an outcome only corrects the entry; no output is made and
      // nothing is counted as written.
      if (flags & kSessionBatchFinished) {
        entry.status = kBatchListed | kBatchFinished;
      } else if (flags & kSessionBatchFailed) {
        entry.status = kBatchListed | kBatchFailed;
      } else {
        const int written = hooks.write_output ? hooks.write_output() : 0;
        // Success is tested before the abort, so a job completed just as the user aborts still
        // counts as finished; one cut short gets no flag and stays pending.
        if (written == 1) {
          entry.status = kBatchListed | kBatchFinished;
          set_head_flags(entry.head, (flags & ~kSessionBatchFailed) | kSessionBatchFinished);
          write_head = true;
          ++result.written;
        } else if (aborted(hooks)) {
          result.aborted = true;
        } else {
          entry.status = kBatchListed | kBatchFailed;
          set_head_flags(entry.head, (flags & ~kSessionBatchFinished) | kSessionBatchFailed);
          write_head = true;
          ++result.failed;
        }
      }
      if (write_head) rewrite_project_head(lock->file(), entry.head);
    } else {
      skipped[static_cast<std::size_t>(number)] = true;
    }
    // Released before the note is posted, so that an instance reacting to it can take the lock.
    lock.reset();
    list.set_current(-1);
    if (result.aborted) {
      notifier.post(number);
      break;
    }
    if (delete_finished && entry.status == (kBatchListed | kBatchFinished)) list.remove(number);
    notifier.post(number);
    changed(hooks);
  }
  list.set_current(-1);
  result.pending_left = list.any_with_status(kBatchListed);
  // Counted afresh from the list, which replaces the loop's own count and includes failures still
  // listed from earlier runs.
  result.failed = 0;
  for (int i = 0; i < kBatchJobCount; ++i)
    if ((list.job(i).status & kBatchListed) && (list.job(i).status & kBatchFailed)) ++result.failed;
  changed(hooks);
  if (!result.aborted && !result.pending_left && hooks.finished) hooks.finished();
  return result;
}

bool batch_change_output(BatchList& list, BatchNotifier& notifier, int number, std::string_view output_path) {
  if (number < 0 || number >= kBatchJobCount || number == list.current()) return false;
  std::optional<BatchJobLock> lock = BatchJobLock::take(batch_job_path(list.folder(), number));
  if (!lock) return false;
  BatchEntry& entry = list.job(number);
  // Read again under the lock, so that path and flags are changed in the head as it now stands in
  // the file.
  list.reread(number);
  if (!(entry.status & kBatchListed) || !set_head_output_path(entry.head, output_path)) return false;
  // Without either outcome flag the job is pending again; the second reread below brings the entry
  // in line with the rewritten head.
  set_head_flags(entry.head, head_flags(entry.head) & ~(kSessionBatchFinished | kSessionBatchFailed));
  if (!rewrite_project_head(lock->file(), entry.head)) return false;
  lock.reset();
  list.reread(number);
  notifier.post(number);
  return true;
}

}  // namespace zenfir
