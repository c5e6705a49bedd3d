#pragma once

// The output file's byte stream. Everything the writer produces is appended in order;
// headers are later patched in place at positions already written.
//
// With a unit size of 0 the bytes are written on the calling thread (small pieces are
// gathered into one buffer so that a chunk header does not cost a system call of its
// own). Otherwise a writer thread drains a ring of four units to the file, writing
// whole units only, so that the saving thread overlaps rendering with disk writes.
// The first failed write stops the stream for good: later appends, drains and patches
// fail, and committed() tells how many leading bytes are known to be in the file.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace zenfir {

class WriteRing {
 public:
  static constexpr std::size_t kUnits = 4;

  WriteRing() = default;
  ~WriteRing();
  WriteRing(const WriteRing&) = delete;
  WriteRing& operator=(const WriteRing&) = delete;

  // Creates (or truncates) the file and starts the writer thread when unit_bytes > 0.
  bool open(const std::filesystem::path& path, std::size_t unit_bytes);
  bool is_open() const { return file_.is_open(); }

  // Appends bytes at the end of the stream. False once any write has failed.
  bool append(std::span<const std::byte> data);
  bool append_zeros(std::size_t count);
  // Waits until every appended byte is in the file.
  bool drain();
  // Overwrites bytes at an absolute offset below appended() (drains first).
  bool patch(std::uint64_t offset, std::span<const std::byte> data);

  // Bytes appended so far (including those still buffered): the end of the stream.
  std::uint64_t appended() const { return appended_; }
  // Leading bytes known to be written to the file.
  std::uint64_t committed() const;
  bool failed() const;
  const std::string& error() const { return error_; }

  // After a failure: cuts the file to `size` (at most committed()) and carries on
  // writing synchronously from there, so that the caller can still close the file
  // consistently in the space that remains. False when the file cannot be cut.
  bool recover_at(std::uint64_t size);

  // Drains, stops the thread and closes the file; false when anything failed.
  bool close();

 private:
  bool write_now(std::span<const std::byte> data);
  bool flush_stage();
  void thread_main();
  void stop_thread();
  void set_error(const std::string& text);

  File file_;
  std::uint64_t appended_ = 0;
  std::string error_;

  // Synchronous mode.
  std::vector<std::byte> stage_;
  std::uint64_t sync_committed_ = 0;
  bool sync_failed_ = false;

  // Ring mode. The producer owns write_index_, the thread owns read_index_; both change
  // under mutex_ and are waited for through the two condition variables.
  std::size_t unit_ = 0;
  std::unique_ptr<std::byte[]> ring_;
  std::size_t ring_size_ = 0;
  std::size_t read_index_ = 0;
  std::size_t write_index_ = 0;
  int draining_ = 0;
  bool running_ = false;
  bool thread_ended_ = false;
  std::uint64_t ring_committed_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable progress_;
  std::thread thread_;
};

}  // namespace zenfir
