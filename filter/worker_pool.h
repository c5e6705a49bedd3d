#pragma once

// The pool of image worker threads. The owner hands it one function at a time; every worker
// runs it once with (index, count) and the dispatch returns when all have finished. The
// convention of every pixel operation is to take the row band row_band(rows, index, count).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace zenfir {

// Largest pool; more threads than this are never started.
inline constexpr int kMaxWorkerThreads = 64;
// Images with fewer rows than this are processed on the calling thread in one piece.
inline constexpr int kMinRowsToSplit = 32;
// Chunks per thread of a built-in row operation.
inline constexpr int kChunksPerThread = 4;

struct RowBand {
  int begin = 0;  // first row
  int end = 0;    // one past the last row
  bool empty() const { return begin >= end; }
};

// Rows floor(rows * index / count) up to floor(rows * (index + 1) / count), in 64 bits so that
// large images with many threads cannot overflow.
constexpr RowBand row_band(int rows, int index, int count) {
  if (count <= 0 || rows <= 0) return {};
  auto at = [&](int k) { return static_cast<int>(static_cast<std::int64_t>(rows) * k / count); };
  return {at(index), at(index + 1)};
}

// The pool size for the "multithread" value: values below 0 become 0 and 0 means one thread
// per processor of the affinity mask; the result is clamped to 1..kMaxWorkerThreads.
int resolve_worker_count(int setting, int processors);

// Processors the workers are bound to with "threadcpuseparate": the allowed processors in
// ascending order, each thread taking the next one and wrapping around after the last.
std::vector<int> plan_worker_cpus(std::span<const int> allowed_cpus, int threads);

struct WorkerPoolOptions {
  int threads = 1;              // thread count (1 = no worker threads, 0 = one per processor)
  bool bind_to_cpus = false;    // "threadcpuseparate"
  bool guarded = true;          // "multithreadexcept": faults in a worker are reported, not fatal
};

// The options for the settings "multithread", "threadcpuseparate" and "multithreadexcept"
// (non-zero = on) on a process that may use `processors` processors.
WorkerPoolOptions worker_pool_options(int multithread, int threadcpuseparate, int multithreadexcept, int processors);

class WorkerPool {
 public:
  using TaskFn = void (*)(void* context, int index, int count);

  WorkerPool();
  ~WorkerPool();  // stops the pool
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts options.threads workers (none when fewer than 2; 0 = one per processor). A running
  // pool is stopped first.
  void start(const WorkerPoolOptions& options);
  // Ends every worker and waits for each to finish.
  void stop();

  // True when worker threads exist (two or more).
  bool enabled() const;
  // Threads a dispatch runs on: the pool size, or 1 when not enabled.
  int thread_count() const;
  // Processor each worker was bound to, or -1 (for tests and diagnostics).
  std::vector<int> bound_cpus() const;

  // Runs fn(index, count) on every worker and returns when all are done. Without workers,
  // from inside a worker (nested dispatch) or while another dispatch runs, fn runs as (0, 1)
  // on the calling thread.
  void dispatch(TaskFn fn, void* context);
  // condition false: fn(0, 1) on the caller; else dispatch.
  void dispatch_if(bool condition, TaskFn fn, void* context);

  template <class F>
    requires std::is_invocable_v<F&, int, int>
  void dispatch(F&& fn) {
    dispatch(&invoke<std::remove_reference_t<F>>, const_cast<void*>(static_cast<const void*>(&fn)));
  }
  template <class F>
    requires std::is_invocable_v<F&, int, int>
  void dispatch_if(bool condition, F&& fn) {
    dispatch_if(condition, &invoke<std::remove_reference_t<F>>, const_cast<void*>(static_cast<const void*>(&fn)));
  }
  // The split of the built-in row operations: shared out when rows >= kMinRowsToSplit. The
  // rows are cut into a few chunks per thread (consecutive, disjoint, covering every row once)
  // and the calling thread and the workers take the next chunk in turn until none is left, so
  // that one on a busy processor does not hold up the rest. fn must not depend on which thread
  // runs a chunk.
  template <class F>
    requires std::is_invocable_v<F&, RowBand>
  void for_rows(int rows, F&& fn) {
    if (rows < kMinRowsToSplit || !enabled() || on_worker_thread()) {
      if (rows > 0) fn(RowBand{0, rows});
      return;
    }
    const int chunks = std::min(rows, kChunksPerThread * thread_count());
    share_in_turn(chunks, [&](int c) { fn(row_band(rows, c, chunks)); });
  }

  // Like for_rows, for work whose cost grows when rows are cut apart (each piece recomputes
  // some rows around it): the rows go out in whole blocks of block_rows (the last may be
  // shorter), each block once, taken in turn until none is left. fn gets one block at a time
  // and must not depend on which thread runs it.
  template <class F>
    requires std::is_invocable_v<F&, RowBand>
  void for_row_blocks(int rows, int block_rows, F&& fn) {
    block_rows = std::max(block_rows, 1);
    const int blocks = rows > 0 ? (rows + block_rows - 1) / block_rows : 0;
    auto block = [&](int b) { fn(RowBand{b * block_rows, std::min(rows, (b + 1) * block_rows)}); };
    if (rows < kMinRowsToSplit || blocks < 2 || !enabled() || on_worker_thread()) {
      for (int b = 0; b < blocks; ++b) block(b);
      return;
    }
    share_in_turn(blocks, block);
  }

  // Like for_row_blocks, with pieces that shrink as the rows run out: each piece is the rows
  // left divided by twice the thread count, at least min_rows (the last may be shorter). Big
  // pieces first keep what each piece recomputes around itself small; small ones at the end
  // keep threads from waiting for one that took a big piece last. Each row once, in
  // consecutive pieces; fn must not depend on which thread runs a piece or how it is cut.
  template <class F>
    requires std::is_invocable_v<F&, RowBand>
  void for_row_pieces(int rows, int min_rows, F&& fn) {
    min_rows = std::max(min_rows, 1);
    if (rows < kMinRowsToSplit || rows < 2 * min_rows || !enabled() || on_worker_thread()) {
      if (rows > 0) fn(RowBand{0, rows});
      return;
    }
    const int divisor = 2 * thread_count();
    std::atomic<int> next{0};
    auto take_pieces = [&](int, int) {
      for (int begin = next.load(std::memory_order_relaxed);;) {
        if (begin >= rows) return;
        const int size = std::max(min_rows, (rows - begin) / divisor);
        const int end = std::min(rows, begin + size);
        if (next.compare_exchange_weak(begin, end, std::memory_order_relaxed)) {
          fn(RowBand{begin, end});
          begin = next.load(std::memory_order_relaxed);
        }
      }
    };
    share(&invoke<decltype(take_pieces)>, &take_pieces);
  }

  // True on a thread of any pool while it runs a dispatched function.
  static bool on_worker_thread();

 private:
  // Work that any number of threads may take part in (each call of fn takes pieces of it
  // until none is left): the caller runs fn itself, workers that are awake join in (as many
  // threads in all as the pool has), and the dispatch ends when the work is done and every
  // thread that joined has left. A worker that wakes after that does not touch it. Unlike
  // dispatch(), nothing waits for a worker that the scheduler has not yet given a processor.
  void share(TaskFn fn, void* context);
  void run_dispatch(TaskFn fn, void* context, bool shared);

  // Shares out `pieces` numbered pieces of work, each run once as run_piece(i), taken in turn.
  template <class F>
  void share_in_turn(int pieces, F&& run_piece) {
    std::atomic<int> next{0};
    auto take = [&](int, int) {
      for (int i = next.fetch_add(1, std::memory_order_relaxed); i < pieces; i = next.fetch_add(1, std::memory_order_relaxed))
        run_piece(i);
    };
    share(&invoke<decltype(take)>, &take);
  }

  template <class F>
  static void invoke(void* context, int index, int count) {
    (*static_cast<F*>(context))(index, count);
  }

  struct State;
  std::unique_ptr<State> state_;
};

// The program's pool, started after the settings are read and stopped at shutdown.
WorkerPool& worker_pool();

}  // namespace zenfir
