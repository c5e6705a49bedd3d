#pragma once

// The batch list: up to 96 output jobs, each a project file "batch%d.zfp" in the settings
// folder (never a shared program folder), shown in the user's order. Several instances of
// the program may share the folder: a job is written only under its advisory lock, and the
// list is read afresh from the files whenever another instance says a job changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edit/session_image.h"
#include "platform/file.h"

namespace zenfir {

inline constexpr int kBatchJobCount = 96;

// Status bits of a job record.
inline constexpr uint32_t kBatchListed = 0x1;    // a job file exists
inline constexpr uint32_t kBatchFinished = 0x2;  // written successfully
inline constexpr uint32_t kBatchFailed = 0x4;    // failed, or no output file name
inline constexpr uint32_t kBatchInUse = 0x8;     // locked by another instance (transient)

using ProjectHead = std::array<std::byte, kProjectHeadSize>;

// The fields of a project head the list shows.
uint32_t head_flags(const ProjectHead& head);
void set_head_flags(ProjectHead& head, uint32_t flags);
std::string head_output_path(const ProjectHead& head);
bool set_head_output_path(ProjectHead& head, std::string_view path);

// "batchlist": job numbers in display order, comma-separated. Leading blanks are skipped;
// reading stops at the first malformed item, at a number of 96 or more, and after 96 items.
std::vector<int> parse_batch_order(std::string_view text);

// The job file of `number` in `folder`; empty for a number outside 0..95.
std::filesystem::path batch_job_path(const std::filesystem::path& folder, int number);

struct BatchEntry {
  uint32_t status = 0;
  int number = 0;
  ProjectHead head{};
  std::string line;  // the text of the list
};

class BatchList {
 public:
  explicit BatchList(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // Reads every job's head, the display order from `order_text` ("batchlist"), listed jobs
  // first in that order.
  void load(std::string_view order_text);
  // Reads one job's head again (another instance changed it).
  void reread(int number);
  // Listed jobs first, then the free records.
  void compact();

  // Entries in display order (always 96).
  const BatchEntry& at(int position) const { return entries_[static_cast<std::size_t>(order_[static_cast<std::size_t>(position)])]; }
  BatchEntry& at(int position) { return entries_[static_cast<std::size_t>(order_[static_cast<std::size_t>(position)])]; }
  BatchEntry& job(int number) { return entries_.at(static_cast<std::size_t>(number)); }
  const BatchEntry& job(int number) const { return entries_.at(static_cast<std::size_t>(number)); }
  int listed_count() const;
  // The "batchlist" text of the current order.
  std::string order_text() const;

  // The job being written by this instance (shown with "-> "); -1 for none.
  void set_current(int number);
  int current() const { return current_; }

  // The first record in display order whose job file does not exist; -1 when all do.
  int free_number() const;
  // Whether a listed job has exactly this status.
  bool any_with_status(uint32_t status) const;
  bool any_with_bit(uint32_t bit) const;
  // The first listed job in display order whose status is exactly `status`; -1 for none.
  int first_with_status(uint32_t status) const;

  // Swaps the jobs at two positions among the listed ones; false when either is not listed.
  bool swap(int position_a, int position_b);
  // Deletes the job's file and frees its record; false when the file stays.
  bool remove(int number);
  // The list text of one job.
  void refresh_line(BatchEntry& entry);

 private:
  std::filesystem::path folder_;
  std::array<BatchEntry, kBatchJobCount> entries_;
  std::array<int, kBatchJobCount> order_{};
  int current_ = -1;
};

// An advisory lock on one job file (flock), which every instance takes before it writes the
// job or changes its head; the file stays open for reading and writing while it is held.
class BatchJobLock {
 public:
  // Nothing when the file cannot be opened or another instance holds the lock.
  static std::optional<BatchJobLock> take(const std::filesystem::path& path);
  BatchJobLock(BatchJobLock&&) noexcept = default;
  BatchJobLock& operator=(BatchJobLock&&) noexcept = default;
  File& file() { return file_; }

 private:
  explicit BatchJobLock(File file) : file_(std::move(file)) {}
  File file_;  // closing the file releases the lock
};

}  // namespace zenfir
