// Counts every allocation through the global operator new, so a benchmark can report the heap
// allocations of the code it times. Linking alloc_counter.cpp replaces the global allocator of
// the whole program.
#pragma once

#include <cstdint>

// Allocations made so far by any thread.
uint64_t AllocationCount();
