/*
 * Runs the AVI writer's calls as queued jobs on one thread; this class touches the writer and its
 * record only there. Callers hand over frames, chunks and audio, which push wraps into the queue,
 * and run executes them in order until one fails. Call finish before taking the final result or
 * using the writer elsewhere.
 */
#include "output/save_output_stage.h"

#include <algorithm>

namespace zenfir {

WriteStage::WriteStage(AviWriter& writer, AVI_WRITER& record, std::size_t depth, std::FILE* log)
    : writer_(writer), record_(record), log_(log), depth_(std::max<std::size_t>(1, depth)) {
  // Started in the body, once the members are ready, because run uses the mutex, queue and flags
  // at once.
  thread_ = std::thread([this] { run(); });
}

WriteStage::~WriteStage() {
  {
    std::lock_guard lock(mutex_);
    // run leaves only when the queue is empty, so waiting jobs are still worked off, or dropped
    // after a failure, before join returns.
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::byte> WriteStage::buffer(std::size_t bytes) {
  std::vector<std::byte> out;
  {
    std::lock_guard lock(mutex_);
    if (!pool_.empty()) {
      out = std::move(pool_.back());
      pool_.pop_back();
    }
  }
  out.resize(bytes);
  return out;
}

void WriteStage::recycle(std::vector<std::byte> buffer) {
  std::lock_guard lock(mutex_);
  // With depth 4 at most 6 buffers are kept; a further one is freed.
  if (pool_.size() < depth_ + 2) pool_.push_back(std::move(buffer));
}

void WriteStage::push(Job job) {
  std::unique_lock lock(mutex_);
  // Blocks the caller while depth_ jobs wait, which bounds the memory held in frames.
  changed_.wait(lock, [&] { return jobs_.size() < depth_ || stop_; });
  jobs_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

void WriteStage::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || stop_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock as the pop, so finish can't see an empty queue while the last job
      // is still running.
      running_job_ = true;
    }
    changed_.notify_all();
    // After a failure the remaining jobs are dropped: the file is closed as it stands.
    if (failure_.load() == 1) {
      const int result = job();
      if (result != 1) failure_.store(result);
      bitrate_.store(writer_.bitrate(record_));
    }
    {
      std::lock_guard lock(mutex_);
      running_job_ = false;
    }
    changed_.notify_all();
  }
}

void WriteStage::video(std::vector<std::byte> frame, int log_number) {
  // std::function needs a copyable callable, so the frame travels in a shared_ptr instead of being
  // copied.
  auto data = std::make_shared<std::vector<std::byte>>(std::move(frame));
  push([this, data, log_number] {
    uint32_t written = 0;
    const int result = writer_write_video(writer_, record_, data->data(), &written);
    if (result == 1 && written == 0 && log_number >= 0 && log_) std::fprintf(log_, "%d : [drop]\r\n", log_number);
    recycle(std::move(*data));
    return result;
  });
}

void WriteStage::video_chunk(std::vector<std::byte> data, uint32_t flags) {
  auto bytes = std::make_shared<std::vector<std::byte>>(std::move(data));
  push([this, bytes, flags] {
    const int result = writer_write_video_chunk(writer_, record_, bytes->empty() ? nullptr : bytes->data(),
                                                static_cast<uint32_t>(bytes->size()), flags);
    recycle(std::move(*bytes));
    return result;
  });
}

void WriteStage::audio(std::vector<std::byte> data, std::size_t piece) {
  auto bytes = std::make_shared<std::vector<std::byte>>(std::move(data));
  push([this, bytes, piece] {
    // 10000 bytes with piece 4096 go out as 4096, 4096 and 1808; empty data makes no call.
    const std::size_t step = piece == 0 ? bytes->size() : piece;
    for (std::size_t at = 0; at < bytes->size(); at += step) {
      const std::size_t n = std::min(step, bytes->size() - at);
      const int result = writer_write_audio(writer_, record_, bytes->data() + at, static_cast<uint32_t>(n));
      if (result != 1) return result;
    }
    return 1;
  });
}

void WriteStage::drain_audio() {
  push([this] { return writer_write_audio(writer_, record_, nullptr, 0); });
}

void WriteStage::replace_compressor(const VideoCompressorImage& settings) {
  auto copy = std::make_shared<VideoCompressorImage>(settings);
  push([this, copy] { return writer_replace_compressor(writer_, record_, *copy); });
}

int WriteStage::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.empty() && !running_job_; });
  return failure_.load();
}

}  // namespace zenfir
