#pragma once

// A few threads that split one job into bands (rows of a picture) and run them at once,
// the calling thread among them.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zenfir {

// Runs one job on n threads at once (the calling thread among them).
class BandRunner {
 public:
  explicit BandRunner(int threads);
  ~BandRunner();
  BandRunner(const BandRunner&) = delete;
  BandRunner& operator=(const BandRunner&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // job(band) for band 0 .. bands - 1; returns when all are done.
  void run(int bands, const std::function<void(int band)>& job);

 private:
  void work();
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0;
  int next_band_ = 0;
  int finished_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace zenfir
