/*
 * Event keeps one flag under a mutex, and its waits sleep on a condition variable until that flag
 * is set. The binding functions turn a processor list into a mask and apply it to the calling
 * thread only.
 */
#include "platform/thread.h"

#include "platform/cpu.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <string>

namespace zenfir {

Event::Event(Reset mode, bool initially_set) : set_(initially_set), automatic_(mode == Reset::automatic) {}

void Event::set() {
  {
    // Changing the flag under the lock keeps a waiter from missing the signal between testing the
    // flag and falling asleep.
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // An auto-reset event releases one waiter; waking all would only make the rest sleep again.
  if (automatic_) {
    cv_.notify_one();
  } else {
    cv_.notify_all();
  }
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void Event::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
  // Still under the lock, so no second waiter can consume the same set().
  if (automatic_) set_ = false;
}

bool Event::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A negative timeout counts as zero and merely polls the flag.
  if (!cv_.wait_for(lock, std::max(timeout, std::chrono::milliseconds(0)), [this] { return set_; })) return false;
  if (automatic_) set_ = false;
  return true;
}

namespace {

bool set_thread_affinity(const std::vector<int>& cpus) {
  if (cpus.empty()) return false;
  // The mask is sized by the highest number, not the list length: {0, 9} needs 10 bits.
  int count = *std::max_element(cpus.begin(), cpus.end()) + 1;
  cpu_set_t* set = CPU_ALLOC(count);
  if (!set) return false;
  std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> owner(set, [](cpu_set_t* s) { CPU_FREE(s); });
  std::size_t bytes = CPU_ALLOC_SIZE(count);
  CPU_ZERO_S(bytes, set);
  for (int cpu : cpus) CPU_SET_S(cpu, bytes, set);
  return pthread_setaffinity_np(pthread_self(), bytes, set) == 0;
}

}  // namespace

bool bind_current_thread_to_cpu(int cpu) {
  auto allowed = affinity_cpus();
  if (std::find(allowed.begin(), allowed.end(), cpu) == allowed.end()) return false;
  return set_thread_affinity({cpu});
}

bool unbind_current_thread() { return set_thread_affinity(affinity_cpus()); }

void set_current_thread_name(std::string_view name) {
  // Linux allows 16 bytes including the terminator and refuses longer names outright.
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace zenfir
