/*
 * Compares the processor features, the processor count and thread binding with what Linux reports
 * through /proc/cpuinfo, sched_getaffinity and sched_getcpu. Binding is tried on short-lived
 * threads, because affinity belongs to a thread and the main thread must keep its mask for later
 * tests.
 */
#include "platform/cpu.h"
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace zenfir {
namespace {

// The kernel's own view of the processor flags.
bool proc_cpuinfo_has(const std::string& flag) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    // The spaces make this a whole-word search: "sse" does not match inside "ssse3" or "sse2", and
    // the one added at the end lets the last flag match. The first flags line decides.
    return (line + " ").find(" " + flag + " ") != std::string::npos;
  }
  return false;
}

TEST(Cpu, FeaturesAgreeWithTheKernel) {
  const CpuFeatures& f = cpu_features();
  // The same address both times: the features are kept in one object.
  EXPECT_EQ(&f, &cpu_features());
  EXPECT_TRUE(f.sse2) << "every x86-64 processor has SSE2";
  EXPECT_EQ(f.sse, proc_cpuinfo_has("sse"));
  EXPECT_EQ(f.sse2, proc_cpuinfo_has("sse2"));
  EXPECT_EQ(f.ssse3, proc_cpuinfo_has("ssse3"));
  EXPECT_EQ(f.sse41, proc_cpuinfo_has("sse4_1"));
  // The kernel hides AVX flags when it does not save the YMM state, as XGETBV tells us.
  EXPECT_EQ(f.avx, proc_cpuinfo_has("avx"));
  EXPECT_EQ(f.avx2, proc_cpuinfo_has("avx2"));
  EXPECT_TRUE(!f.avx2 || f.avx);
}

TEST(Cpu, CountsTheProcessorsOfTheAffinityMask) {
  auto cpus = affinity_cpus();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(processor_count(), static_cast<int>(cpus.size()));
  EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(processor_count(), CPU_COUNT(&set));
}

TEST(Cpu, ABoundThreadRunsOnItsProcessorOnly) {
  auto cpus = affinity_cpus();
  ASSERT_FALSE(cpus.empty());
  // Taken from the mask, since a container or taskset may exclude processor 0.
  const int target = cpus.back();
  bool bound = false;
  int ran_on = -1;
  std::vector<int> process_view;
  std::thread worker([&] {
    bound = bind_current_thread_to_cpu(target);
    ran_on = sched_getcpu();
    // Binding a worker does not shrink what the process may use.
    process_view = affinity_cpus();
    EXPECT_TRUE(unbind_current_thread());
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    EXPECT_EQ(CPU_COUNT(&set), static_cast<int>(cpus.size()));
  });
  // The join also makes the worker's plain variables readable here without a lock.
  worker.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(ran_on, target);
  EXPECT_EQ(process_view, cpus);

  std::thread refused([&] {
    EXPECT_FALSE(bind_current_thread_to_cpu(-1));
    // Far beyond the 1024 processors a fixed cpu_set_t can hold.
    EXPECT_FALSE(bind_current_thread_to_cpu(1 << 20));
  });
  refused.join();
}

}  // namespace
}  // namespace zenfir
