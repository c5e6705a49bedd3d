/*
 * Keeps the batch list in step with the job files in a folder. Records are stored by job number
 * and never move; a separate array of numbers gives the display order, and rearranging changes
 * only that array. Reading a job copies its project head, derives the status bits from the flags
 * and output path in it, and then builds the list text. Listed jobs have to come first in the
 * order, which is why loading and removing both end with a compaction. A file lock, taken
 * separately, covers writing a job.
 */
#include "output/batch_jobs.h"

#include <sys/file.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "edit/project_file.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr std::size_t kFlagsOffset = offsetof(EditSessionImage, session_flags);
constexpr std::size_t kOutputPathOffset = offsetof(EditSessionImage, output_path);
// The head accessors below index the raw bytes without checks; this guarantees that the whole path
// field lies within the head.
static_assert(kOutputPathOffset + kPathFieldSize <= kProjectHeadSize);

bool job_file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

uint32_t head_flags(const ProjectHead& head) {
  uint32_t flags = 0;
  // Copied bytewise because the head is a plain byte array with no alignment promised for a 32-bit
  // value.
  std::memcpy(&flags, head.data() + kFlagsOffset, sizeof flags);
  return flags;
}

void set_head_flags(ProjectHead& head, uint32_t flags) { std::memcpy(head.data() + kFlagsOffset, &flags, sizeof flags); }

std::string head_output_path(const ProjectHead& head) {
  const char* text = reinterpret_cast<const char*>(head.data() + kOutputPathOffset);
  // The length is bounded by the field, so a path that fills it without a terminator is still read
  // correctly.
  return std::string(text, strnlen(text, kPathFieldSize));
}

bool set_head_output_path(ProjectHead& head, std::string_view path) {
  // One byte stays free for the terminator, and an embedded zero would cut the path short when
  // read back. The head is unchanged on refusal.
  if (path.size() >= kPathFieldSize || path.find('\0') != std::string_view::npos) return false;
  // Clears the whole field so that no tail of a longer earlier path remains.
  std::memset(head.data() + kOutputPathOffset, 0, kPathFieldSize);
  std::memcpy(head.data() + kOutputPathOffset, path.data(), path.size());
  return true;
}

std::vector<int> parse_batch_order(std::string_view text) {
  std::vector<int> order;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  while (i < text.size() && order.size() < static_cast<std::size_t>(kBatchJobCount)) {
    if (text[i] < '0' || text[i] > '9') break;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      // Checked after every digit, so value stays below 960 and cannot overflow however long the
      // number is. "3,12,200,5" gives 3 and 12.
      if (value >= kBatchJobCount) return order;
      ++i;
    }
    order.push_back(value);
    // Blanks are accepted only at the start: "3, 5" gives just 3, because the blank after the
    // comma is not a digit.
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return order;
}

std::filesystem::path batch_job_path(const std::filesystem::path& folder, int number) {
  if (number < 0 || number >= kBatchJobCount) return {};
  char name[32];
  std::snprintf(name, sizeof name, "batch%d.zfp", number);
  return folder / name;
}

BatchList::BatchList(std::filesystem::path folder) : folder_(std::move(folder)) {
  for (int i = 0; i < kBatchJobCount; ++i) {
    entries_[static_cast<std::size_t>(i)].number = i;
    order_[static_cast<std::size_t>(i)] = i;
  }
}

void BatchList::refresh_line(BatchEntry& entry) {
  if (!(entry.status & kBatchListed)) {
    entry.line.clear();
    return;
  }
  const std::string output = head_output_path(entry.head);
  const std::string name = output.empty() ? string_text(kStrBatchNoOutputName) : file_name_of(output);
  // The order of these tests is the precedence: the current job's arrow hides its result, and
  // finished wins over failed when both bits are set.
  if (entry.number == current_) entry.line = "-> " + name;
  else if (entry.status & kBatchFinished) entry.line = "○ " + name;
  else if (entry.status & kBatchFailed) entry.line = "× " + name;
  else entry.line = name;
}

void BatchList::reread(int number) {
  if (number < 0 || number >= kBatchJobCount) return;
  BatchEntry& entry = job(number);
  // Reset first, so a job whose file is gone or whose head cannot be read becomes a free record
  // with an empty line.
  entry.status = 0;
  entry.head = {};
  const std::filesystem::path path = batch_job_path(folder_, number);
  if (job_file_exists(path)) {
    if (auto head = read_project_head(path)) {
      entry.head = *head;
      entry.status = kBatchListed;
      const uint32_t flags = head_flags(entry.head);
      if (flags & kSessionBatchFinished) entry.status |= kBatchFinished;
      // A job without an output path counts as failed whatever its stored flags say.
      if ((flags & kSessionBatchFailed) || head_output_path(entry.head).empty()) entry.status |= kBatchFailed;
    }
  }
  refresh_line(entry);
}

void BatchList::load(std::string_view order_text) {
  for (int i = 0; i < kBatchJobCount; ++i) order_[static_cast<std::size_t>(i)] = i;
  // Each number of the stored order moves its record to the next position.
  int position = 0;
  for (int number : parse_batch_order(order_text)) {
    // The search starts behind the numbers already placed. With "3,1" the order goes from 0,1,2,3
    // to 3,0,1,2 and then 3,1,0,2; the rotation only moves numbers, so each still occurs exactly
    // once.
    auto it = std::find(order_.begin() + position, order_.end(), number);
    if (it == order_.end()) continue;  // a number given twice keeps its first place
    std::rotate(order_.begin() + position, it, it + 1);
    ++position;
  }
  for (int i = 0; i < kBatchJobCount; ++i) reread(i);
  compact();
}

void BatchList::compact() {
  // Stable, so both the listed jobs and the free records keep their relative order.
  std::stable_partition(order_.begin(), order_.end(), [this](int number) {
    return (entries_[static_cast<std::size_t>(number)].status & kBatchListed) != 0;
  });
}

int BatchList::listed_count() const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [](const BatchEntry& e) { return (e.status & kBatchListed) != 0; }));
}

std::string BatchList::order_text() const {
  std::string text;
  for (int i = 0; i < kBatchJobCount; ++i) {
    if (i) text += ',';
    text += std::to_string(order_[static_cast<std::size_t>(i)]);
  }
  return text;
}

void BatchList::set_current(int number) {
  const int before = current_;
  // Has to change before the lines are rebuilt, since refresh_line compares against it to place or
  // drop the arrow.
  current_ = number;
  if (before >= 0) refresh_line(job(before));
  if (number >= 0) refresh_line(job(number));
}

int BatchList::free_number() const {
  for (int i = 0; i < kBatchJobCount; ++i) {
    const int number = order_[static_cast<std::size_t>(i)];
    // Asks the disk and not the status bits, so a file that another instance has just made, or one
    // whose head is unreadable, is not handed out as free.
    if (!job_file_exists(batch_job_path(folder_, number))) return number;
  }
  return -1;
}

bool BatchList::any_with_status(uint32_t status) const { return first_with_status(status) >= 0; }

bool BatchList::any_with_bit(uint32_t bit) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [bit](const BatchEntry& e) { return (e.status & kBatchListed) && (e.status & bit); });
}

int BatchList::first_with_status(uint32_t status) const {
  for (int i = 0; i < kBatchJobCount; ++i) {
    const BatchEntry& e = at(i);
    // Compares the whole status: kBatchListed alone finds a job neither finished nor failed, while
    // a finished one needs both bits. Use any_with_bit to test a single bit.
    if (e.status == status) return e.number;
  }
  return -1;
}

bool BatchList::swap(int position_a, int position_b) {
  const int listed = listed_count();
  // Comparing positions with the count works only because compaction keeps the listed jobs in
  // front.
  if (position_a < 0 || position_b < 0 || position_a >= listed || position_b >= listed) return false;
  std::swap(order_[static_cast<std::size_t>(position_a)], order_[static_cast<std::size_t>(position_b)]);
  return true;
}

bool BatchList::remove(int number) {
  if (number < 0 || number >= kBatchJobCount || number == current_) return false;
  std::error_code error;
  // A file that is already missing sets no error, so the record is still freed.
  std::filesystem::remove(batch_job_path(folder_, number), error);
  if (error) return false;
  reread(number);
  compact();
  return true;
}

std::optional<BatchJobLock> BatchJobLock::take(const std::filesystem::path& path) {
  File file;
  if (!file.open(path, File::Mode::read_write)) return std::nullopt;
  // Does not wait: a lock held elsewhere gives an empty result at once. The lock belongs to the
  // open file, which therefore moves into the returned object.
  if (flock(file.native_handle(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return BatchJobLock(std::move(file));
}

}  // namespace zenfir
