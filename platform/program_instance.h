#pragma once

// The program-wide object of a subsystem (its reader table, filter chain, settings ...).
// The running Engine owns it and installs it here for its lifetime, so that start-up
// makes it and shutdown ends it, and a program state torn down can be started afresh.
// Code that runs without an Engine (a subsystem's own tests and tools) gets one object of
// its own, made on first use and kept to the end of the process.
//
//   FilterChain& filter_chain() { return ProgramInstance<FilterChain>::get(); }
//
// Installing happens before the Engine starts threads and ends after it has stopped them,
// so readers on any thread see a settled pointer.

#include <atomic>

namespace zenfir {

template <class T>
class ProgramInstance {
 public:
  static T& get() {
    if (T* installed = slot().load(std::memory_order_acquire)) return *installed;
    static T standalone;
    return standalone;
  }
  // The Engine's object, or nullptr to go back to the stand-alone one.
  static void install(T* instance) { slot().store(instance, std::memory_order_release); }
  static bool installed() { return slot().load(std::memory_order_acquire) != nullptr; }

 private:
  static std::atomic<T*>& slot() {
    static std::atomic<T*> pointer{nullptr};
    return pointer;
  }
};

// Installs an object for the lifetime of this guard.
template <class T>
class InstalledInstance {
 public:
  explicit InstalledInstance(T& instance) { ProgramInstance<T>::install(&instance); }
  ~InstalledInstance() { ProgramInstance<T>::install(nullptr); }
  InstalledInstance(const InstalledInstance&) = delete;
  InstalledInstance& operator=(const InstalledInstance&) = delete;
};

}  // namespace zenfir
