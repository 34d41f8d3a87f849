#include "largepages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

void preferLargePages()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    static bool asked = false;
    if (asked)
        return;
    asked = true;
    constexpr std::size_t Large = std::size_t(2) << 20;
    constexpr std::size_t Reserve = std::size_t(512) << 20;
    // Blocks up to the largest threshold come from the heap, which grows a
    // reserve at a time (address space only, until touched) and is never
    // given back before the command ends, so that one hint covers it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, int(Reserve));
    // A block larger than what is free at the top makes the heap grow now,
    // by the reserve: from the block to the new end is what comes next.
    void *grow = std::malloc(Large);
    const auto before = reinterpret_cast<std::uintptr_t>(grow);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(grow);
    const std::uintptr_t from = (before + Large - 1) & ~(Large - 1);
    const std::uintptr_t to = after & ~(Large - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#endif
}
