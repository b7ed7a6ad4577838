#include "platform/working_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;
constexpr std::size_t kHugePage = 2 * kMB;
// The largest threshold the C library accepts on 64-bit systems; set at all,
// the thresholds no longer adapt, and the default would send every list
// from 128 kB on to fresh mappings.
constexpr int kLargestFromHeap = 32 << 20;
// Kept at the top of the heap (virtual until used): the working memory of a
// protein's pattern, sticks and plot.
constexpr std::size_t kReserve = 64 * kMB;
// Free memory at the top of the heap is given back only above this.
constexpr int kTrimAbove = 128 << 20;

bool gPrepared = false;

} // namespace

void PrepareWorkingMemory()
{
    if (gPrepared)
        return;
    gPrepared = true;
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (mallopt(M_MMAP_THRESHOLD, kLargestFromHeap) != 1)
        return;
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, static_cast<int>(kReserve));
    // One block from the heap (below the threshold) grows it by the block
    // and the reserve; both lie between the block's start and the new end of
    // the heap.
    const std::size_t block = kReserve / 4;
    void* p = std::malloc(block);
    if (!p)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Only where the block came from the heap's end (not from a mapping of
    // its own, or a heap that could not grow in place).
    if (end > start && end - start >= block && end - start <= block + kReserve + kHugePage) {
        const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t to = end & ~(kHugePage - 1);
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    std::free(p);
#endif
}
