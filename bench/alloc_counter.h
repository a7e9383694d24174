// Counts every heap block the process takes, at the C allocator (malloc, calloc, realloc and the
// aligned allocations; operator new goes through malloc), so a benchmark can report the heap
// allocations of the code it times, also those that bypass operator new. Linking
// alloc_counter.cpp replaces the C allocator's entry points of the whole program.
#pragma once

#include <cstdint>

// Allocations made so far by any thread.
uint64_t AllocationCount();
