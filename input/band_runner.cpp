/*
 * Hands out band numbers from one counter under the mutex, so each band runs once and a slow band
 * holds up none of the others. run() publishes the job, takes bands beside the workers and waits
 * until as many bands have finished as were asked for. The job itself is called with the mutex
 * released.
 */
#include "input/band_runner.h"

namespace zenfir {

BandRunner::BandRunner(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

BandRunner::~BandRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void BandRunner::run(int bands, const std::function<void(int band)>& job) {
  if (bands <= 0) return;
  if (workers_.empty() || bands == 1) {
    for (int b = 0; b < bands; ++b) job(b);
    return;
  }
  std::unique_lock lock(mutex_);
  job_ = &job;
  bands_ = bands;
  next_band_ = 0;
  finished_ = 0;
  ++generation_;
  wake_.notify_all();
  // The caller takes bands too.
  while (next_band_ < bands_) {
    const int band = next_band_++;
    lock.unlock();
    job(band);
    lock.lock();
    ++finished_;
  }
  done_.wait(lock, [&] { return finished_ == bands_; });
  // Cleared under the mutex: a worker that wakes late sees no job and never calls through a
  // pointer whose function may be gone.
  job_ = nullptr;
}

void BandRunner::work() {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && job_ && next_band_ < bands_); });
    if (stopping_) return;
    seen = generation_;
    while (job_ && next_band_ < bands_) {
      const int band = next_band_++;
      const auto* job = job_;
      lock.unlock();
      (*job)(band);
      lock.lock();
      if (++finished_ == bands_) done_.notify_all();
    }
  }
}

}  // namespace zenfir
