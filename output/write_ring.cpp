/*
 * Appends a byte stream to a file in one of two modes, chosen by the unit size given to open().
 * With 0 the calling thread writes through a small stage; otherwise append() copies into a ring
 * that thread_main() empties into the file. The mutex guards the indices and flags, while the copy
 * and the disk write run unlocked on regions that belong to one side. patch() and close() first
 * drain, and recover_at() stops the thread and goes on in the first mode.
 */
#include "output/write_ring.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/thread.h"

namespace zenfir {
namespace {

// Pieces smaller than this are gathered before a synchronous write.
constexpr std::size_t kStageBytes = 64 * 1024;

}  // namespace

// The result of close() is lost here, so a caller who needs to know whether the data arrived must
// call close() itself.
WriteRing::~WriteRing() { close(); }

bool WriteRing::open(const std::filesystem::path& path, std::size_t unit_bytes) {
  close();
  appended_ = 0;
  error_.clear();
  sync_committed_ = 0;
  sync_failed_ = false;
  stage_.clear();
  if (!file_.open(path, File::Mode::create)) {
    error_ = file_.error();
    return false;
  }
  ::posix_fadvise(file_.native_handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  unit_ = unit_bytes;
  if (unit_ == 0) {
    stage_.reserve(kStageBytes);
    return true;
  }
  ring_size_ = unit_ * kUnits;
  ring_.reset(new (std::nothrow) std::byte[ring_size_]);
  if (!ring_) {
    error_ = "out of memory for the write buffer";
    file_.close();
    return false;
  }
  read_index_ = write_index_ = 0;
  draining_ = 0;
  ring_committed_ = 0;
  thread_ended_ = false;
  running_ = true;
  // Started last: the thread reads the indices and flags as soon as it runs.
  thread_ = std::thread([this] { thread_main(); });
  return true;
}

void WriteRing::set_error(const std::string& text) {
  // Keeps the first error, the cause; later ones are mostly its consequences.
  if (error_.empty()) error_ = text;
}

std::uint64_t WriteRing::committed() const {
  std::uint64_t counted;
  bool stopped;
  if (unit_ == 0) {
    counted = sync_committed_;
    stopped = sync_failed_;
  } else {
    std::lock_guard lock(mutex_);
    counted = ring_committed_;
    stopped = thread_ended_;
  }
  if (!stopped) return counted;
  // A failed write may still have stored a leading part of its bytes: sequential writes
  // leave the file holding exactly a prefix of the stream.
  struct stat info {};
  if (::fstat(file_.native_handle(), &info) != 0) return counted;
  // With 600 bytes counted, 1000 appended and a file of 800, the answer is 800.
  std::uint64_t on_disk = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), appended_);
  return std::max(counted, on_disk);
}

bool WriteRing::failed() const {
  if (unit_ == 0) return sync_failed_;
  std::lock_guard lock(mutex_);
  return thread_ended_;
}

bool WriteRing::write_now(std::span<const std::byte> data) {
  if (sync_failed_) return false;
  if (!file_.write(data)) {
    sync_failed_ = true;
    set_error(file_.error());
    return false;
  }
  sync_committed_ += data.size();
  return true;
}

bool WriteRing::flush_stage() {
  if (stage_.empty()) return !sync_failed_;
  bool ok = write_now(stage_);
  // Cleared even after a failed write, since sync_failed_ then refuses further appends.
  stage_.clear();
  return ok;
}

bool WriteRing::append(std::span<const std::byte> data) {
  if (!file_.is_open()) return false;
  if (unit_ == 0) {
    if (sync_failed_) return false;
    appended_ += data.size();
    if (stage_.size() + data.size() <= kStageBytes) {
      stage_.insert(stage_.end(), data.begin(), data.end());
      return true;
    }
    // The stage goes out before the new data to keep the order. With 60 KiB staged, a 10 KiB piece
    // flushes it and starts the next stage, while a 100 KiB piece is then written directly.
    if (!flush_stage()) return false;
    if (data.size() < kStageBytes) {
      stage_.insert(stage_.end(), data.begin(), data.end());
      return true;
    }
    return write_now(data);
  }

  appended_ += data.size();
  while (!data.empty()) {
    std::size_t write_index;
    std::size_t room;
    {
      std::unique_lock lock(mutex_);
      // Room is the contiguous space only. In a ring of 16 with the write index at 10, it is 6
      // when the read index is 3, but 5 when it is 0, because filling up would wrap to 0 and look
      // empty.
      for (;;) {
        if (thread_ended_) return false;
        // One byte always stays free so that equal indices mean "empty".
        if (read_index_ > write_index_) room = read_index_ - write_index_ - 1;
        else if (read_index_ == 0) room = ring_size_ - write_index_ - 1;
        else room = ring_size_ - write_index_;
        if (room > 0) break;
        work_.notify_one();
        // A full ring always holds at least the bytes up to the next unit boundary, so the thread
        // has something to write and this wait ends.
        progress_.wait(lock);
      }
      write_index = write_index_;
    }
    // The free region belongs to the producer until write_index_ moves past it.
    std::size_t n = std::min(room, data.size());
    std::memcpy(ring_.get() + write_index, data.data(), n);
    data = data.subspan(n);
    {
      std::lock_guard lock(mutex_);
      write_index_ = write_index + n == ring_size_ ? 0 : write_index + n;
    }
    work_.notify_one();
  }
  return true;
}

bool WriteRing::append_zeros(std::size_t count) {
  static constexpr std::byte zeros[4096] = {};
  while (count > 0) {
    std::size_t n = std::min(count, sizeof zeros);
    if (!append({zeros, n})) return false;
    count -= n;
  }
  return true;
}

void WriteRing::thread_main() {
  set_current_thread_name("zenfir-writer");
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t pending_contiguous =
        write_index_ >= read_index_ ? write_index_ - read_index_ : ring_size_ - read_index_;
    std::size_t take = 0;
    if (pending_contiguous > 0) {
      if (draining_ > 0 || !running_) {
        take = pending_contiguous;
      } else {
        // Whole units only, up to the next unit boundary of the ring.
        std::size_t to_boundary = unit_ - read_index_ % unit_;
        // After a drain has left the read index inside a unit, a short piece restores alignment:
        // with units of 4 and an index of 6, 2 bytes are written, then whole units again.
        if (pending_contiguous >= to_boundary) take = to_boundary;
      }
    }
    if (take == 0) {
      // Leaves only when the ring is empty, so stopping still writes out what is pending.
      if (!running_ && pending_contiguous == 0) break;
      progress_.notify_all();
      work_.wait(lock);
      continue;
    }
    std::size_t from = read_index_;
    // Appends can continue during the disk write; the bytes being written stay reserved until
    // read_index_ moves.
    lock.unlock();
    bool ok = file_.write({ring_.get() + from, take});
    lock.lock();
    if (!ok) {
      set_error(file_.error());
      // read_index_ stays put, so close() can see that bytes were left over.
      break;
    }
    read_index_ = from + take == ring_size_ ? 0 : from + take;
    ring_committed_ += take;
    progress_.notify_all();
  }
  thread_ended_ = true;
  progress_.notify_all();
}

bool WriteRing::drain() {
  if (!file_.is_open()) return false;
  if (unit_ == 0) return flush_stage();
  std::unique_lock lock(mutex_);
  // While this is above 0 the thread also writes incomplete units; otherwise the wait below could
  // last forever.
  ++draining_;
  work_.notify_one();
  progress_.wait(lock, [this] { return read_index_ == write_index_ || thread_ended_; });
  --draining_;
  return !thread_ended_;
}

bool WriteRing::patch(std::uint64_t offset, std::span<const std::byte> data) {
  // Draining puts the target bytes into the file and leaves the thread idle, so the two do not use
  // file_ at once.
  if (!drain()) return false;
  if (!file_.write_at(static_cast<std::int64_t>(offset), data)) {
    set_error(file_.error());
    if (unit_ == 0) {
      sync_failed_ = true;
    } else {
      std::lock_guard lock(mutex_);
      running_ = false;
      thread_ended_ = true;
      work_.notify_one();
    }
    return false;
  }
  return true;
}

void WriteRing::stop_thread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  work_.notify_one();
  thread_.join();
}

bool WriteRing::recover_at(std::uint64_t size) {
  if (!file_.is_open()) return false;
  stop_thread();
  // Must come after the thread has stopped and before unit_ is cleared, because committed() picks
  // its counter by unit_.
  std::uint64_t safe = committed();
  if (size > safe) size = safe;
  ring_.reset();
  ring_size_ = 0;
  unit_ = 0;
  stage_.clear();
  if (!file_.truncate(static_cast<std::int64_t>(size)) || !file_.seek(static_cast<std::int64_t>(size))) {
    set_error(file_.error());
    sync_failed_ = true;
    return false;
  }
  // Both counters restart at the cut, while error_ keeps the text of the first failure.
  appended_ = size;
  sync_committed_ = size;
  sync_failed_ = false;
  return true;
}

bool WriteRing::close() {
  if (!file_.is_open()) return true;
  bool ok = drain();
  stop_thread();
  if (unit_ != 0) {
    std::lock_guard lock(mutex_);
    ok = ok && read_index_ == write_index_;
  }
  ring_.reset();
  ring_size_ = 0;
  if (!file_.close()) {
    set_error(file_.error());
    ok = false;
  }
  return ok && !sync_failed_;
}

}  // namespace zenfir
