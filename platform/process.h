#pragma once

// Process priority. Levels -2..3 stand for idle, below normal, normal, above normal, high
// and "realtime"; they map to nice values only. A real-time scheduling class is never used:
// a busy encoder in it could starve the whole system.

namespace zenfir {

enum class PriorityResult {
  ok,
  not_permitted,  // raising the priority needs a privilege the process does not have
  failed,         // any other failure
};

inline constexpr int kPriorityLowest = -2;
inline constexpr int kPriorityHighest = 3;

// The nice value of a level; a level outside -2..3 counts as normal (0).
int priority_level_nice(int level);

// Applies the level to every thread of the process (on Linux the nice value belongs to each
// thread; threads started later inherit it from their creator). When some thread could not
// be changed, the first failure is reported.
PriorityResult set_process_priority(int level);

// The nice value of the calling thread.
int current_nice();

}  // namespace zenfir
