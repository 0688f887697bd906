// SPDX-License-Identifier: MIT
#include "huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tintsort {

void AdviseHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A huge page is 2 MiB on the common systems: a smaller block gains nothing.
    constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
    if (bytes < kHugePageBytes) return;
    // The advice covers whole pages, so only the pages that lie entirely
    // inside the block, which no other allocation shares.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace tintsort
