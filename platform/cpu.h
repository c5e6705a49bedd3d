#pragma once

// What the processor offers and which processors the process may run on.

#include <vector>

namespace zenfir {

struct CpuFeatures {
  bool sse = false;    // CPUID 1, EDX bit 25
  bool sse2 = false;   // CPUID 1, EDX bit 26
  bool sse3 = false;   // CPUID 1, ECX bit 0
  bool ssse3 = false;  // CPUID 1, ECX bit 9
  bool sse41 = false;  // CPUID 1, ECX bit 19
  bool avx = false;    // CPUID 1, ECX bit 28, with the YMM state enabled by the OS
  bool avx2 = false;   // CPUID 7, EBX bit 5, with the YMM state enabled by the OS
};

// Detected once; the same record for the whole run.
const CpuFeatures& cpu_features();
// Detects again (used by cpu_features()).
CpuFeatures detect_cpu_features();

// The processors in the process's affinity mask (any number of them), ascending.
std::vector<int> affinity_cpus();
// How many processors the affinity mask holds; at least 1.
int processor_count();

}  // namespace zenfir
