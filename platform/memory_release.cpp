#include "platform/memory_release.h"

#include <malloc.h>
#include <pthread.h>

#include <cstddef>

namespace zenfir {

namespace {
constexpr int kOwnMappingBytes = 512 * 1024;
constexpr int kMaxThreadHeaps = 4;
// Decoders and the toolkit are written for platforms that give a thread 1 MB; twice that
// leaves room. The address sanitizer's checks take stack of their own: its builds keep
// the process's size.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepProcessStacks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepProcessStacks = true;
#else
constexpr bool kKeepProcessStacks = false;
#endif
#else
constexpr bool kKeepProcessStacks = false;
#endif
constexpr std::size_t kThreadStackBytes = std::size_t{2} << 20;
}  // namespace

void keep_large_blocks_returnable() {
  // A fixed threshold also ends the allocator's raising of it.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_ARENA_MAX, kMaxThreadHeaps);
}

void return_free_memory() { malloc_trim(0); }

void keep_thread_stacks_small() {
  if (kKeepProcessStacks) return;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return;
  std::size_t current = 0;
  // 0: the size of the process's stack limit.
  if (pthread_attr_getstacksize(&attributes, &current) == 0 && (current == 0 || current > kThreadStackBytes) &&
      pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

}  // namespace zenfir
