// Faulting in, with one system call, memory that is about to be written a page at a time.
//
// Touching a fresh page costs a fault, and in a virtual machine one can cost tens of
// microseconds; MADV_POPULATE_WRITE maps a whole stretch at once for a fraction of that. Only
// the mapping changes: contents stay as they are, so it suits memory the caller owns (or the
// heap's free space, which holds nothing). Off where the system lacks it (Linux before 5.14).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#define VD_JSON_PREFAULT 1
#else
#define VD_JSON_PREFAULT 0
#endif

namespace json {

#if VD_JSON_PREFAULT
inline std::atomic<bool> internal_prefault_supported{true};
#endif

// Stretches below this size are left to fault as they are touched.
inline constexpr size_t kPrefaultMinBytes = size_t{256} << 10;

// False once the system has refused the request as unknown; later calls then do nothing.
inline bool PrefaultSupported() {
#if VD_JSON_PREFAULT
  return internal_prefault_supported.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Faults in the pages of [begin, end); does nothing when the system cannot.
inline void PrefaultPages([[maybe_unused]] const void* begin, [[maybe_unused]] const void* end) {
#if VD_JSON_PREFAULT
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;  // the Linux value, for older C library headers
#endif
  if (begin >= end || !PrefaultSupported()) return;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(end) + page - 1) & ~(page - 1);
  const int saved_errno = errno;  // a refusal is no error of the caller's
  if (madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite) != 0 && errno == EINVAL) {
    internal_prefault_supported.store(false, std::memory_order_relaxed);
  }
  errno = saved_errno;
#endif
}

// Asks for the whole huge pages (2 MB) inside [begin, end) to be mapped as such when first
// touched (transparent huge pages, "madvise" mode): one fault instead of 512. Does nothing when
// the system cannot. Only for memory that is about to be filled: a huge page is resident whole.
inline constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;
inline void PreferHugePages([[maybe_unused]] const void* begin, [[maybe_unused]] const void* end) {
#if VD_JSON_PREFAULT && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kMask = ~(kHugePageBytes - 1);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kHugePageBytes - 1) & kMask;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & kMask;
  if (from >= to) return;
  const int saved_errno = errno;
  madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  errno = saved_errno;
#endif
}

// While at least one large document is being built, the C library's heap grows in steps of
// kHeapGrowthStep instead of its default 128 KB past each request (M_TOP_PAD), so that what it
// adds holds whole huge pages. The step is what the library keeps at the top when it gives
// memory back, too; the last document done restores the default. Setting the step also stops
// glibc's adaptive mmap threshold where it stands, as any explicit setting of it does.
inline constexpr int kHeapGrowthStep = 8 << 20;
inline constexpr int kDefaultHeapGrowthStep = 128 << 10;  // glibc's own
#if VD_JSON_PREFAULT
inline std::mutex internal_heap_growth_mutex;
inline int internal_heap_growth_users = 0;
#endif

inline void BeginLargeHeapGrowth() {
#if VD_JSON_PREFAULT
  std::lock_guard<std::mutex> lock(internal_heap_growth_mutex);
  if (internal_heap_growth_users++ == 0) mallopt(M_TOP_PAD, kHeapGrowthStep);
#endif
}

inline void EndLargeHeapGrowth() {
#if VD_JSON_PREFAULT
  std::lock_guard<std::mutex> lock(internal_heap_growth_mutex);
  if (--internal_heap_growth_users == 0) mallopt(M_TOP_PAD, kDefaultHeapGrowthStep);
#endif
}

// True when every page of [begin, end) is in memory, or when that cannot be told; at most
// kResidentCheckPages pages are looked at.
inline constexpr size_t kResidentCheckPages = 1024;
inline bool PagesResident([[maybe_unused]] const void* begin, [[maybe_unused]] const void* end) {
#if VD_JSON_PREFAULT
  if (begin >= end) return true;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(end) + page - 1) & ~(page - 1);
  const size_t pages = std::min<size_t>((to - from) / page, kResidentCheckPages);
  unsigned char resident[kResidentCheckPages];
  const int saved_errno = errno;
  const bool known = mincore(reinterpret_cast<void*>(from), pages * page, resident) == 0;
  errno = saved_errno;
  if (!known) return true;
  for (size_t i = 0; i < pages; ++i) {
    if (!(resident[i] & 1)) return false;
  }
#endif
  return true;
}

}  // namespace json
