#include "filter/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "platform/program_instance.h"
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

// How long a waiting worker keeps polling before it sleeps in the kernel. Back-to-back
// dispatches (a conversion, then the steps of a resize) then find the workers awake, without
// a wake-up through the scheduler; an idle pool still goes to sleep almost at once.
// When dispatches do follow each other back to back, the time counts from the end of the
// dispatch rather than from the end of the worker's own part: a worker that finished early
// would otherwise sleep through the tail of a long dispatch and miss the next one. Dispatches
// spread out (one conversion per frame of a save) do not get that: there most workers sleep
// between them anyway, and polling through every wake-up of the others only burnt the
// processor time the decoders and encoders want.
constexpr auto kWorkerSpinTime = std::chrono::microseconds(50);
// A dispatch that starts within this time of the end of the previous one counts as back to back.
constexpr auto kBackToBackGap = std::chrono::microseconds(50);
// Workers poll after a dispatch only while back-to-back dispatches have been seen this
// recently. A run of lone dispatches (one conversion per frame of an output, milliseconds
// apart) never finds a polling worker, so the polling would only take processor time from
// the decoders and encoders on every wake-up; a chain with a resize still has its bursts.
constexpr auto kBurstMemory = std::chrono::milliseconds(250);
// How long the dispatching thread polls for the end of a dispatch. It has nothing else to do
// meanwhile, and a wake-up from the kernel costs tens of microseconds on a busy or virtual
// machine, which is a large part of a dispatch of a few hundred: it polls through the length
// of a typical image operation and only a long one lets it sleep.
constexpr auto kCallerSpinTime = std::chrono::milliseconds(2);

// Polls `value` until it differs from `old`, then sleeps. With more threads than processors
// the polling gives the processor away between rounds, so that it does not hold up a thread
// that still has work.
// While renew() says so, the polling time starts again.
template <class T, class Renew>
void wait_while_equal(const std::atomic<T>& value, T old, bool may_spin, bool crowded,
                      std::chrono::microseconds spin_time, Renew&& renew) {
  if (may_spin) {
    auto until = std::chrono::steady_clock::now() + spin_time;
    for (int round = 0;; ++round) {
      for (int i = 0; i < 64; ++i) {
        if (value.load(std::memory_order_acquire) != old) return;
        cpu_relax();
      }
      const auto now = std::chrono::steady_clock::now();
      if (renew()) {
        until = now + spin_time;
      } else if (now >= until) {
        break;
      }
      if (crowded) std::this_thread::yield();
    }
  }
  while (value.load(std::memory_order_acquire) == old) value.wait(old, std::memory_order_acquire);
}

template <class T>
void wait_while_equal(const std::atomic<T>& value, T old, bool may_spin, bool crowded,
                      std::chrono::microseconds spin_time) {
  wait_while_equal(value, old, may_spin, crowded, spin_time, [] { return false; });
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

  // A dispatch publishes the task and its ticket, then bumps `generation`. For one that every
  // worker runs, each worker runs the task once and counts `pending` down, the last one waking
  // the dispatcher; for a shared one, workers join through the ticket and count `share_left`
  // down. Separate cache lines: workers poll `generation` while others count down.
  alignas(64) std::atomic<std::uint32_t> generation{0};
  alignas(64) std::atomic<int> pending{0};
  alignas(64) std::atomic<bool> running{false};
  // Whether the running dispatch followed the previous one back to back (kBackToBackGap).
  std::atomic<bool> back_to_back{false};
  // When the last back-to-back dispatch started (steady clock ticks).
  std::atomic<std::int64_t> last_burst{std::numeric_limits<std::int64_t>::min() / 2};
  std::chrono::steady_clock::time_point last_end{};
  // What the dispatch of a generation is: the generation in the upper 32 bits; then whether
  // every worker runs it (dispatch()); for a shared one (share()) whether it still takes
  // threads in, and how many have joined.
  static constexpr std::uint64_t kEveryWorker = std::uint64_t{1} << 31;
  static constexpr std::uint64_t kShareOpen = std::uint64_t{1} << 30;
  static constexpr std::uint64_t kShareCount = kShareOpen - 1;
  alignas(64) std::atomic<std::uint64_t> share_ticket{0};
  alignas(64) std::atomic<int> share_left{0};  // joined threads still inside the work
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
      const auto since_burst = std::chrono::steady_clock::now().time_since_epoch() -
                               std::chrono::steady_clock::duration(last_burst.load(std::memory_order_relaxed));
      wait_while_equal(generation, seen, since_burst < kBurstMemory, crowded, kWorkerSpinTime, [this] {
        return back_to_back.load(std::memory_order_relaxed) &&
               (pending.load(std::memory_order_relaxed) != 0 ||
                (share_ticket.load(std::memory_order_relaxed) & kShareOpen) != 0 ||
                share_left.load(std::memory_order_relaxed) > 0);
      });
      seen = generation.load(std::memory_order_acquire);
      if (!running.load(std::memory_order_acquire)) break;
      std::uint64_t ticket = share_ticket.load(std::memory_order_acquire);
      // A newer dispatch already published: this one was shared and has ended without us (one
      // that every worker runs cannot end before this worker has run it).
      if ((ticket >> 32) != seen) continue;
      if (!(ticket & kEveryWorker)) {
        // A shared dispatch: join while it is open and short of the pool's thread count (the
        // caller is one of them), else it has moved on without us.
        const std::uint64_t most = static_cast<std::uint64_t>(count - 1);
        auto can_join = [&] { return (ticket >> 32) == seen && (ticket & kShareOpen) && (ticket & kShareCount) < most; };
        while (can_join() && !share_ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) {
        }
        if (!can_join()) continue;
        run_task(index, count);
        if (share_left.fetch_sub(1, std::memory_order_acq_rel) == 1) share_left.notify_one();
        continue;
      }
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

void WorkerPool::dispatch(TaskFn fn, void* context) { run_dispatch(fn, context, false); }

void WorkerPool::share(TaskFn fn, void* context) { run_dispatch(fn, context, true); }

void WorkerPool::run_dispatch(TaskFn fn, void* context, bool shared) {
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
    const auto now = std::chrono::steady_clock::now();
    const bool back_to_back = now - s.last_end < kBackToBackGap;
    s.back_to_back.store(back_to_back, std::memory_order_relaxed);
    if (back_to_back) s.last_burst.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    // The ticket names the generation about to be published, so that a worker still looking
    // at an older one cannot take it for this one. A shared dispatch counts the caller as
    // joined from the start.
    const std::uint32_t next = s.generation.load(std::memory_order_relaxed) + 1;
    if (shared) {
      s.share_left.store(1, std::memory_order_relaxed);
    } else {
      s.pending.store(s.options.threads, std::memory_order_relaxed);
    }
    s.share_ticket.store((std::uint64_t{next} << 32) | (shared ? State::kShareOpen : State::kEveryWorker),
                         std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    s.generation.notify_all();
    if (shared) {
      // While the caller works on it, it is one of the pool's threads: a dispatch nested in
      // the work runs inline, as on a worker, instead of waiting for the one it is part of.
      t_on_worker = true;
      s.run_task(0, s.options.threads);
      t_on_worker = false;
      // The work is all taken: close the door, then wait for those inside.
      const std::uint64_t closed = s.share_ticket.fetch_and(~State::kShareOpen, std::memory_order_acq_rel);
      const int joined = static_cast<int>(closed & State::kShareCount);
      for (int left = s.share_left.fetch_add(joined - 1, std::memory_order_acq_rel) + joined - 1; left != 0;
           left = s.share_left.load(std::memory_order_acquire)) {
        wait_while_equal(s.share_left, left, true, s.crowded, kCallerSpinTime);
      }
    } else {
      for (int left = s.pending.load(std::memory_order_acquire); left != 0;
           left = s.pending.load(std::memory_order_acquire)) {
        wait_while_equal(s.pending, left, s.caller_may_spin, s.crowded, kCallerSpinTime);
      }
    }
    s.task = nullptr;
    s.context = nullptr;
    s.last_end = std::chrono::steady_clock::now();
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
  return ProgramInstance<WorkerPool>::get();
}

}  // namespace zenfir
