#include "filter/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "filter/multi_thread_func.h"
#include "platform/cpu.h"
#include "platform/guard.h"
#include "platform/thread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zenfir {

namespace {

thread_local bool t_on_worker = false;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// How long a waiting worker keeps polling after the end of a dispatch before it sleeps in the
// kernel. Back-to-back dispatches (a conversion, then the steps of a resize, frame after
// frame) then find the workers awake, without a wake-up through the scheduler; an idle pool
// still goes to sleep almost at once. The time counts from the end of the dispatch, not from
// the end of the worker's own part: a worker that finished early would otherwise sleep
// through the tail of a long dispatch and miss the next one.
constexpr auto kWorkerSpinTime = std::chrono::microseconds(50);
// How long the dispatching thread polls for the end of a dispatch. It has nothing else to do
// meanwhile, and a wake-up from the kernel costs tens of microseconds on a busy or virtual
// machine, which is a large part of a dispatch of a few hundred: it polls through the length
// of a typical image operation and only a long one lets it sleep.
constexpr auto kCallerSpinTime = std::chrono::milliseconds(2);

// Polls `value` until it differs from `old`, then sleeps. With more threads than processors
// the polling gives the processor away between rounds, so that it does not hold up a thread
// that still has work.
// `busy` (may be null): while it is non-zero the polling time is renewed.
template <class T>
void wait_while_equal(const std::atomic<T>& value, T old, bool may_spin, bool crowded,
                      std::chrono::microseconds spin_time, const std::atomic<int>* busy = nullptr) {
  if (may_spin) {
    auto until = std::chrono::steady_clock::now() + spin_time;
    for (int round = 0;; ++round) {
      for (int i = 0; i < 64; ++i) {
        if (value.load(std::memory_order_acquire) != old) return;
        cpu_relax();
      }
      const auto now = std::chrono::steady_clock::now();
      if (busy && busy->load(std::memory_order_relaxed) != 0) {
        until = now + spin_time;
      } else if (now >= until) {
        break;
      }
      if (crowded) std::this_thread::yield();
    }
  }
  while (value.load(std::memory_order_acquire) == old) value.wait(old, std::memory_order_acquire);
}

}  // namespace

int resolve_worker_count(int setting, int processors) {
  int n = std::clamp(setting, 0, kMaxWorkerThreads);
  if (n == 0) n = std::max(processors, 1);
  return std::clamp(n, 1, kMaxWorkerThreads);
}

WorkerPoolOptions worker_pool_options(int multithread, int threadcpuseparate, int multithreadexcept, int processors) {
  return {resolve_worker_count(multithread, processors), threadcpuseparate != 0, multithreadexcept != 0};
}

std::vector<int> plan_worker_cpus(std::span<const int> allowed_cpus, int threads) {
  std::vector<int> sorted(allowed_cpus.begin(), allowed_cpus.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<int> plan;
  if (sorted.empty() || threads <= 0) return plan;
  plan.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) plan.push_back(sorted[static_cast<std::size_t>(i) % sorted.size()]);
  return plan;
}

struct WorkerPool::State {
  WorkerPoolOptions options;
  std::vector<std::thread> threads;
  std::vector<int> cpus;
  bool enabled = false;

  // A dispatch publishes the task, then bumps `generation`; each worker runs the task once per
  // generation and counts `pending` down; the last one wakes the dispatcher. Separate cache
  // lines: workers poll `generation` while others count `pending` down.
  alignas(64) std::atomic<std::uint32_t> generation{0};
  alignas(64) std::atomic<int> pending{0};
  alignas(64) std::atomic<bool> running{false};
  // The caller polls for the end of a dispatch only when the workers leave a processor free.
  bool caller_may_spin = true;
  bool crowded = false;  // workers and caller outnumber the processors
  TaskFn task = nullptr;
  void* context = nullptr;

  std::mutex dispatch_mutex;  // one dispatch at a time

  void worker_loop(int index, int cpu) {
    t_on_worker = true;
    set_current_thread_name("zenfir worker " + std::to_string(index));
    if (cpu >= 0) bind_current_thread_to_cpu(cpu);
    const int count = options.threads;
    std::uint32_t seen = 0;
    for (;;) {
      wait_while_equal(generation, seen, true, crowded, kWorkerSpinTime, &pending);
      seen = generation.load(std::memory_order_acquire);
      if (!running.load(std::memory_order_acquire)) break;
      run_task(index, count);
      if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.notify_one();
    }
  }

  void run_task(int index, int count) {
    if (!options.guarded) {
      task(context, index, count);
      return;
    }
    struct Call {
      State* state;
      int index, count;
    } call{this, index, count};
    // The capture is one pointer, so the std::function is stored without allocating.
    const Call* c = &call;
    guarded_call(kMultiThreadGuardLabel, kMultiThreadGuardName,
                 [c] { c->state->task(c->state->context, c->index, c->count); });
  }

};

WorkerPool::WorkerPool() : state_(std::make_unique<State>()) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::start(const WorkerPoolOptions& options) {
  stop();
  State& s = *state_;
  std::lock_guard lock(s.dispatch_mutex);
  s.options = options;
  // 0 (or less) means one thread per processor, as the setting does.
  s.options.threads = resolve_worker_count(options.threads, processor_count());
  s.cpus.assign(static_cast<std::size_t>(s.options.threads), -1);
  if (s.options.threads < 2) return;
  if (s.options.bind_to_cpus) {
    std::vector<int> plan = plan_worker_cpus(affinity_cpus(), s.options.threads);
    if (!plan.empty()) s.cpus = std::move(plan);
  }
  s.caller_may_spin = s.options.threads < processor_count();
  s.crowded = s.options.threads >= processor_count();
  s.generation.store(0, std::memory_order_relaxed);
  s.running.store(true, std::memory_order_release);
  s.enabled = true;
  s.threads.reserve(static_cast<std::size_t>(s.options.threads));
  for (int i = 0; i < s.options.threads; ++i) {
    int cpu = s.cpus[static_cast<std::size_t>(i)];
    s.threads.emplace_back([&s, i, cpu] { s.worker_loop(i, cpu); });
  }
}

void WorkerPool::stop() {
  State& s = *state_;
  std::lock_guard lock(s.dispatch_mutex);
  if (!s.enabled) return;
  s.enabled = false;
  s.running.store(false, std::memory_order_release);
  s.generation.fetch_add(1, std::memory_order_acq_rel);
  s.generation.notify_all();
  // Every thread is joined: none may outlive the state it waits on.
  for (std::thread& t : s.threads) t.join();
  s.threads.clear();
  s.cpus.assign(s.cpus.size(), -1);
}

bool WorkerPool::enabled() const { return state_->enabled; }

int WorkerPool::thread_count() const { return state_->enabled ? state_->options.threads : 1; }

std::vector<int> WorkerPool::bound_cpus() const { return state_->enabled ? state_->cpus : std::vector<int>{}; }

bool WorkerPool::on_worker_thread() { return t_on_worker; }

void WorkerPool::dispatch(TaskFn fn, void* context) {
  State& s = *state_;
  if (!s.enabled || t_on_worker) {
    fn(context, 0, 1);
    return;
  }
  {
    std::lock_guard lock(s.dispatch_mutex);
    if (!s.enabled) {
      fn(context, 0, 1);
      return;
    }
    s.task = fn;
    s.context = context;
    s.pending.store(s.options.threads, std::memory_order_relaxed);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    s.generation.notify_all();
    for (int left = s.pending.load(std::memory_order_acquire); left != 0;
         left = s.pending.load(std::memory_order_acquire)) {
      wait_while_equal(s.pending, left, s.caller_may_spin, s.crowded, kCallerSpinTime);
    }
    s.task = nullptr;
    s.context = nullptr;
  }
  if (s.options.guarded && deferred_fault_count() > 0) report_deferred_faults();
}

void WorkerPool::dispatch_if(bool condition, TaskFn fn, void* context) {
  if (!condition) {
    fn(context, 0, 1);
    return;
  }
  dispatch(fn, context);
}

WorkerPool& worker_pool() {
  static WorkerPool pool;
  return pool;
}

}  // namespace zenfir
