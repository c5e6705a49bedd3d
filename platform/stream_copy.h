#pragma once

// Copies into memory that will not be read again soon (a finished bitmap that waits in a
// ring for another thread) with stores that bypass the cache: the destination lines are
// not fetched before they are overwritten, which halves the memory traffic of writing a
// cold frame, and the copy does not evict what the copying thread is working on.

#include <cstddef>

namespace zenfir {

void copy_streaming(void* destination, const void* source, std::size_t bytes);
// Makes streaming stores of this thread visible before a following ordinary store (the
// hand-over of the buffer to another thread must come after this).
void finish_streaming();

}  // namespace zenfir
