#include "workingmemory.h"

#include <cstdlib> // says whether this is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kvc {

void keepWorkingMemory()
{
#ifdef __GLIBC__
    // Blocks below this come from the heap, not each from a fresh mapping,
    // so that the room a growing table leaves serves the next one...
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    // ... and the heap keeps up to this much free memory at its top for the
    // next check, instead of giving it back after each one.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

} // namespace kvc
