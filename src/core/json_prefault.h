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
#include <cstdio>
#include <mutex>
#include <string_view>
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

// While at least one large document is being built in the C library's main heap:
// - the heap grows in steps of kHeapGrowthStep instead of its default 128 KB past each request
//   (M_TOP_PAD), so that what it adds holds whole huge pages (2 MB). The step is also what the
//   library keeps at the top when it gives memory back; the last document done restores the
//   default. Setting it stops glibc's adaptive mmap threshold where it stands, as any explicit
//   setting of it does.
// - stretches of heap about to be filled may be mapped in huge pages, a fault per 2 MB instead of
//   512 (PreferHugePages). Only where the system gives huge pages to memory that asks for them
//   ("madvise" mode; with "always" it does so anyway, with "never" not at all). The last document
//   done withdraws the request from the whole span it covered: left in place, the kernel would
//   go on merging sparse heap into huge pages after the documents are freed, and the periodic
//   malloc_trim would split them again.
inline constexpr int kHeapGrowthStep = 8 << 20;
inline constexpr int kDefaultHeapGrowthStep = 128 << 10;  // glibc's own
inline constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;

#if VD_JSON_PREFAULT
struct InternalLargeGrowth {
  std::mutex mutex;
  int users = 0;
  uintptr_t advised_from = UINTPTR_MAX;  // the span asked to be mapped in huge pages
  uintptr_t advised_to = 0;
};
inline InternalLargeGrowth internal_large_growth;

// True when the system maps huge pages only where asked (read once).
inline bool HugePagesOnRequest() {
  static const bool on_request = [] {
    FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (!file) return false;
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    return std::string_view(text, n).find("[madvise]") != std::string_view::npos;
  }();
  return on_request;
}
#endif

inline void BeginLargeHeapGrowth() {
#if VD_JSON_PREFAULT
  std::lock_guard<std::mutex> lock(internal_large_growth.mutex);
  if (internal_large_growth.users++ == 0) mallopt(M_TOP_PAD, kHeapGrowthStep);
#endif
}

inline void EndLargeHeapGrowth() {
#if VD_JSON_PREFAULT
  InternalLargeGrowth& growth = internal_large_growth;
  std::lock_guard<std::mutex> lock(growth.mutex);
  if (--growth.users != 0) return;
  mallopt(M_TOP_PAD, kDefaultHeapGrowthStep);
#if defined(MADV_NOHUGEPAGE)
  if (growth.advised_from < growth.advised_to) {
    const int saved_errno = errno;
    // Parts of the span the heap gave back since are skipped (ENOMEM): nothing to withdraw there.
    madvise(reinterpret_cast<void*>(growth.advised_from), growth.advised_to - growth.advised_from,
            MADV_NOHUGEPAGE);
    errno = saved_errno;
  }
#endif
  growth.advised_from = UINTPTR_MAX;
  growth.advised_to = 0;
#endif
}

// Asks for the whole huge pages inside [begin, end) to be mapped as such when first touched;
// only between BeginLargeHeapGrowth and EndLargeHeapGrowth, and for heap about to be filled (a
// huge page is resident whole). Does nothing where the system cannot.
inline void PreferHugePages([[maybe_unused]] const void* begin, [[maybe_unused]] const void* end) {
#if VD_JSON_PREFAULT && defined(MADV_HUGEPAGE)
  if (!HugePagesOnRequest()) return;
  constexpr uintptr_t kMask = ~(kHugePageBytes - 1);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kHugePageBytes - 1) & kMask;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & kMask;
  if (from >= to) return;
  InternalLargeGrowth& growth = internal_large_growth;
  std::lock_guard<std::mutex> lock(growth.mutex);
  const int saved_errno = errno;
  // Recorded whatever the answer: a part of the range the heap gave back meanwhile fails the
  // call (ENOMEM) while the rest takes the request, and withdrawing it where none was made is
  // harmless.
  madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  growth.advised_from = std::min(growth.advised_from, from);
  growth.advised_to = std::max(growth.advised_to, to);
  errno = saved_errno;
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
