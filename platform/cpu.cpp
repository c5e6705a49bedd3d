#include "platform/cpu.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zenfir {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// XCR0 via XGETBV; only valid when CPUID reports OSXSAVE.
unsigned long long read_xcr0() {
  unsigned int eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}
#endif

// The affinity mask of the process (its main thread), grown until the kernel's mask fits.
std::vector<int> read_affinity() {
  std::vector<int> cpus;
  for (int count = 1024; count <= (1 << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (!set) break;
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> owner(set, [](cpu_set_t* s) { CPU_FREE(s); });
    std::size_t bytes = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(getpid(), bytes, set) != 0) {
      if (errno == EINVAL) continue;  // the kernel's mask is larger
      break;
    }
    for (int cpu = 0; cpu < count; ++cpu) {
      if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(cpu);
    }
    break;
  }
  return cpus;
}

}  // namespace

CpuFeatures detect_cpu_features() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.sse = (edx >> 25) & 1;
  f.sse2 = (edx >> 26) & 1;
  f.sse3 = ecx & 1;
  f.ssse3 = (ecx >> 9) & 1;
  f.sse41 = (ecx >> 19) & 1;
  const bool osxsave = (ecx >> 27) & 1;
  // The OS must save the XMM and YMM registers on a task switch (XCR0 bits 1 and 2).
  const bool ymm_enabled = osxsave && (read_xcr0() & 0x6) == 0x6;
  f.avx = ymm_enabled && ((ecx >> 28) & 1);
  unsigned int max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.avx2 = f.avx && ((ebx >> 5) & 1);
  }
#endif
  return f;
}

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = detect_cpu_features();
  return features;
}

std::vector<int> affinity_cpus() { return read_affinity(); }

int processor_count() {
  auto cpus = read_affinity();
  return cpus.empty() ? 1 : static_cast<int>(cpus.size());
}

}  // namespace zenfir
