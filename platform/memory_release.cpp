#include "platform/memory_release.h"

#include <malloc.h>

namespace zenfir {

namespace {
constexpr int kOwnMappingBytes = 512 * 1024;
constexpr int kMaxThreadHeaps = 4;
}  // namespace

void keep_large_blocks_returnable() {
  // A fixed threshold also ends the allocator's raising of it.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_ARENA_MAX, kMaxThreadHeaps);
}

void return_free_memory() { malloc_trim(0); }

}  // namespace zenfir
