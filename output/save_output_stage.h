#pragma once

// The encoding and writing half of an output: a thread that takes the AVI writer's calls in
// order from a bounded queue. The main thread renders and converts the next frame meanwhile;
// frame buffers come back to a small pool so that large frames are not allocated anew.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "output/avi_writer.h"

namespace zenfir {

class WriteStage {
 public:
  // depth: jobs that may wait (at least 1). log: the drop log, or null.
  WriteStage(AviWriter& writer, AVI_WRITER& record, std::size_t depth, std::FILE* log);
  ~WriteStage();
  WriteStage(const WriteStage&) = delete;
  WriteStage& operator=(const WriteStage&) = delete;

  // A buffer of `bytes` bytes from the pool (contents undefined).
  std::vector<std::byte> buffer(std::size_t bytes);

  // An uncompressed frame; with log_number >= 0 an empty result is logged as a drop.
  void video(std::vector<std::byte> frame, int log_number);
  void video_chunk(std::vector<std::byte> data, uint32_t flags);
  // PCM in pieces of at most `piece` bytes per call (0: one call), or the source's own
  // bytes in one call.
  void audio(std::vector<std::byte> data, std::size_t piece);
  void drain_audio();
  void replace_compressor(const VideoCompressorImage& settings);

  // Waits until every job ran. The first failing writer result (0, -2, -3), or 1.
  int finish();
  // The first failure so far (1 while none).
  int failure() const { return failure_.load(); }
  // Bits per second of the file so far.
  int64_t bitrate() const { return bitrate_.load(); }

 private:
  using Job = std::function<int()>;
  void push(Job job);
  void run();
  void recycle(std::vector<std::byte> buffer);

  AviWriter& writer_;
  AVI_WRITER& record_;
  std::FILE* log_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::vector<std::vector<std::byte>> pool_;
  bool running_job_ = false;
  bool stop_ = false;
  std::atomic<int> failure_{1};
  std::atomic<int64_t> bitrate_{0};
  std::thread thread_;
};

}  // namespace zenfir
