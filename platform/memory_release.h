#pragma once

// Giving freed memory back to the system. The allocator keeps what is freed for reuse, and
// by default raises its threshold for blocks mapped on their own to the largest block freed
// so far: a long unattended run (a command list of thousands of lines, each loading, writing
// and closing an edit) then keeps every frame-sized block it ever freed inside the heap,
// fragmented, and its resident size grows without a leak.

namespace zenfir {

// Blocks of 512 KB and more are mapped on their own from now on, so that freeing one
// returns it at once; and at most a few per-thread heaps are made. Each of those reserves
// 64 MB of address space, and the decoders', workers' and toolkit's threads would otherwise
// get one each: under an address-space limit the threads started later could then not be
// started at all. Called once at start-up, before frames are allocated.
void keep_large_blocks_returnable();

// Threads started from now on (ours, the decoders', the toolkit's) reserve 2 MB of stack
// instead of the process's 8 MB: fifty threads of a decoding run would otherwise reserve
// 400 MB of address space, and under an address-space limit the last ones could not start.
void keep_thread_stacks_small();

// Returns the free memory at the top of the heap and the free pages inside it (of every
// thread's arena) to the system; for the end of a unit of work, such as a command line.
void return_free_memory();

}  // namespace zenfir
